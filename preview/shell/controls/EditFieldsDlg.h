#pragma once

#include "preview/shell/controls/EditFieldsModel.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Edit Fields": the extracted fields of one letter, each with its value, its value
// before any edit and whether it is valid; fields can be edited, deleted, undeleted,
// restored and added from the mailing's document preset. The dialog works on a copy of
// the letter's fields and hands it back only on OK.
class EditFieldsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 271;
    static constexpr int ID_NAME = 1538;
    static constexpr int ID_VALUE = 1293;
    static constexpr int ID_EXTRACTED = 1294;
    static constexpr int ID_INVALID = 1560;
    static constexpr int ID_TOGGLE = 1113;
    static constexpr int ID_RESTORE = 1114;
    static constexpr int ID_ADD_NEW = 1537;

    // fields and zones must outlive the dialog; after IDOK *fields holds the edited copy.
    EditFieldsDlg(QWidget* parent, Cfg::ExtractedFields* fields, const Cfg::ExtractZones* zones);

    // IDOK or IDCANCEL.
    int doModal();
    // Fills the controls (doModal does it first).
    void initDialog();

    const Cfg::ExtractedFields& editedFields() const noexcept { return copy_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(std::size_t selection);
    void showField();
    void valueEdited();
    void onOk();

    Cfg::ExtractedFields* fields_;
    Cfg::ExtractedFields copy_;
    EditFieldsModel model_;
    bool filling_ = false;

    QComboBox* name_;
    QPlainTextEdit* value_;
    QPlainTextEdit* extracted_;
    QLabel* invalid_;
    QPushButton* toggle_;
    QPushButton* restore_;
    QComboBox* addNew_;
};
