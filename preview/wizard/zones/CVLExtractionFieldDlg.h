#pragma once

#include "preview/wizard/zones/ExtractionFieldRules.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Extraction Field": edits one extraction field of a zone. OK builds a new field from
// the controls after the checks of ExtractionFieldRules; the opener takes it after IDOK.
class CVLExtractionFieldDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 2097;

    // check must stay callable while the dialog lives.
    CVLExtractionFieldDlg(const Cfg::ExtractField& field, bool isNew, FieldConflictCheck check, QWidget* parent);
    ~CVLExtractionFieldDlg() override;

    // IDOK or IDCANCEL.
    int DoModal();
    // The field built by OK (null before); the caller owns it then.
    std::unique_ptr<Cfg::ExtractField> takeResult() { return rules_.takeResult(); }
    const ExtractionFieldRules& rules() const noexcept { return rules_; }

private:
    void build();
    // Controls into the rules' values; false (with its box) when a number is wrong.
    bool readControls();
    void showValues();
    void onOk();
    void onTestExtraction();
    void onTestValidation();
    // Reads the controls, runs a handler and shows the result.
    template <class Handler>
    void change(Handler&& handler);

    ExtractionFieldRules rules_;
    QLineEdit* name_;
    QLineEdit* extract_;
    QComboBox* dataType_;
    QLineEdit* match_;
    QComboBox* clean_;
    QCheckBox* minCheck_;
    QLineEdit* min_;
    QCheckBox* maxCheck_;
    QLineEdit* max_;
    QComboBox* purpose_;
    QLabel* priorityLabel_;
    QComboBox* priority_;
    QCheckBox* ignoreFontMetrics_;
    QCheckBox* mustExist_;
    QComboBox* grouping_;
    QCheckBox* ignoreCase_;
    QCheckBox* ignoreExtraSpaces_;
    QLineEdit* width_;
    QCheckBox* makeOneLine_;
    QCheckBox* sendToServer_;
    QLineEdit* default_;
    QButtonGroup* marks_;
};
