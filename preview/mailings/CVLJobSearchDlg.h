#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class CVLJobSearch;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The modal dialog "Search Mailings" (resource 103): which folders and production
// statuses to look in, printing dates, one mailing attribute, the impression and letter
// counts and one extracted field. Criteria become available step by step, once a folder
// for which they make sense is chosen. OK turns the choices into a search object; the
// dialog itself searches nothing. Every control's object name is its resource id.
class CVLJobSearchDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 103;
    enum ControlId : int {
        IDC_DRAFT = 1272, IDC_ATTACHMENT = 1276, IDC_LETTERHEAD = 1279, IDC_OUTGOING = 1281,
        IDC_COMPLETED = 1148, IDC_DELETED = 1150,
        IDC_ANY_LOCAL = 1327, IDC_SUBMITTED = 1328, IDC_ON_HOLD = 1330, IDC_LODGED = 1158, IDC_CANCELLED = 1332,
        IDC_SELECT_ALL = 1347,
        IDC_FROM = 1368, IDC_FROM_DATE = 1239, IDC_FROM_TIME = 1241,
        IDC_BEFORE = 1216, IDC_BEFORE_DATE = 1240, IDC_BEFORE_TIME = 1242,
        IDC_ATTR_LABEL = 1254, IDC_ATTR = 1183, IDC_ATTR_OP = 1339, IDC_ATTR_VALUE = 1304,
        IDC_IMPR_LABEL = 1255, IDC_IMPR_OP = 1178, IDC_IMPR_VALUE = 1305,
        IDC_LETTERS_LABEL = 1245, IDC_LETTERS_OP = 1341, IDC_LETTERS_VALUE = 1307,
        IDC_FIELD_LABEL = 1244, IDC_FIELD_NAME = 1180, IDC_FIELD_OP = 1181, IDC_FIELD_VALUE_LABEL = 1243,
        IDC_FIELD_VALUE = 1320, IDC_MATCH_CASE = 1373,
    };
    // The attribute list: 0..6 are CVLJobSearch's text attributes.
    static constexpr int ATTR_DEPARTMENT = 3;
    static constexpr int ATTR_DOUBLE_SIDED = 7;
    static constexpr int ATTR_COLOUR_MODEL = 8;

    // departmentAlias: the App part's dep_alias; when not empty it is the fourth
    // attribute's text, whole.
    CVLJobSearchDlg(QWidget* parent, const QString& departmentAlias);
    ~CVLJobSearchDlg() override;

    int doModal() { return exec(); }
    // Empty until OK; then the criteria chosen.
    const std::shared_ptr<CVLJobSearch>& search() const noexcept { return search_; }

    void accept() override;

private:
    void buildControls(const QString& departmentAlias);
    void onFolderClicked(int id, bool checked);
    void enableStatuses(std::initializer_list<int> ids);
    void letterCriteria();
    void commonCriteria();
    void selectAllButDeleted();
    void onDateBox(QCheckBox* box, QDateEdit* date, QTimeEdit* time);
    void onAttributeChanged(int index);
    void onAttributeOpChanged();
    void onCountOpChanged(QComboBox* op, QLineEdit* value);
    void onFieldNameChanged();
    void onFieldOpChanged();
    std::shared_ptr<CVLJobSearch> makeSearch() const;

    QCheckBox* box(int id) const;

    std::shared_ptr<CVLJobSearch> search_;
    QDateEdit* fromDate_ = nullptr;
    QTimeEdit* fromTime_ = nullptr;
    QDateEdit* beforeDate_ = nullptr;
    QTimeEdit* beforeTime_ = nullptr;
    QLabel* attrLabel_ = nullptr;
    QComboBox* attr_ = nullptr;
    QComboBox* attrOp_ = nullptr;
    QLineEdit* attrValue_ = nullptr;
    QLabel* imprLabel_ = nullptr;
    QComboBox* imprOp_ = nullptr;
    QLineEdit* imprValue_ = nullptr;
    QLabel* lettersLabel_ = nullptr;
    QComboBox* lettersOp_ = nullptr;
    QLineEdit* lettersValue_ = nullptr;
    QLabel* fieldLabel_ = nullptr;
    QComboBox* fieldName_ = nullptr;
    QComboBox* fieldOp_ = nullptr;
    QLabel* fieldValueLabel_ = nullptr;
    QLineEdit* fieldValue_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
};
