#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"
#include "preview/config/forms/ValueUIButton.h"
#include "preview/config/forms/ValueUICombo.h"

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTreeWidgetItem;
class DepsListCtrl;

// The Departments page (form 117): whether users pick their department from a list or
// type it (own mode, or the parent's with "Use Inherited Mode"), the node's own list or
// the parent's, and for free text the validation expression and its alert message.
// The list is edited in a working copy (add with in-place naming, edit, delete, move,
// import from a CSV file) that updateInfImpl writes into the part.
class CfgDepsForm : public CfgFormViewTmpl<DepsItem> {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 117;
    static constexpr int LIST_ID = 1315;
    static constexpr int INHERIT_ID = 1345;
    static constexpr int ADD_ID = 1344, DELETE_ID = 1453, EDIT_ID = 1184, MOVE_DOWN_ID = 1186, MOVE_UP_ID = 1185;
    static constexpr int HEADINGS_ID = 1384, BROWSE_ID = 1346, IMPORT_GROUP_ID = 1573;
    static constexpr int REGEX_ID = 1577, ALERT_ID = 1537, TEST_ID = 1484;
    static constexpr int FREE_TEXT_ID = 1552, LIST_MODE_ID = 1553, INHERITED_MODE_ID = 1554;
    static constexpr int MODE_SWITCH = 86, VALIDATION_SWITCH = 87;
    static constexpr const char* NEW_DEPARTMENT = "Type new department";
    static constexpr const char* CSV_FILTER = "Comma Separated Values (*.csv);;All Files (*.*)";
    static constexpr const char* IMPORT_TITLE = "Import Departments";
    static constexpr const char* IMPORT_REPLACE = "Replace exisitng values";
    static constexpr const char* IMPORT_APPEND = "Append to existing values";
    static constexpr const char* TEST_MISSING = "Please enter validation expression and alert message to test";

    explicit CfgDepsForm(QWidget* parent = nullptr);
    ~CfgDepsForm() override;

    void showPart() override;
    void updateInfImpl() override;
    bool hasChanges() const override;

    // The handlers, as the controls call them.
    void chooseMode(int buttonId);
    void onAdd();
    void onEdit();
    void onDelete();
    void onMove(bool up);
    void onToggleInherited();
    void onBrowse();
    void onTest();

    const std::vector<Cfg::Department>& departments() const noexcept { return work_; }
    bool listInherited() const noexcept { return listInherited_; }
    bool listModeShown() const noexcept { return listModeShown_; }
    const Cfg::Value<bool>& pendingMode() const noexcept { return pendingMode_; }
    int selectedMode() const noexcept { return selectedMode_; }

    DepsListCtrl* list;
    QPushButton* inheritButton;
    QPushButton* addButton;
    QPushButton* deleteButton;
    QPushButton* editButton;
    QPushButton* moveDownButton;
    QPushButton* moveUpButton;
    QGroupBox* importGroup;
    QPushButton* browseButton;
    QCheckBox* headings;
    CfgUI::ValUI<std::string>* regex;
    CfgUI::ValUI<std::string>* alert;
    QPushButton* testButton;
    CfgUI::ValueUIButton* freeTextMode;
    CfgUI::ValueUIButton* listMode;
    CfgUI::ValueUIButton* inheritedMode;

protected:
    void unbindControls() override;

private:
    bool beginLabelEdit(int row);
    void endLabelEdit(const std::optional<QString>& text);
    void fillList();
    void layOut();
    void updateRowButtons();
    void sizeColumns();
    QTreeWidgetItem* rowItem(int row) const;
    std::vector<int> selectedRows() const;
    // The selected rows while the list is the node's own and shown; none otherwise.
    std::vector<int> editableSelection() const;
    void setInherited(bool inherited);

    std::vector<Cfg::Department> work_;
    bool listInherited_ = false;
    bool listModeShown_ = false;
    Cfg::Value<bool> pendingMode_{false, true};
    Cfg::Value<bool>* partListMode_ = nullptr;
    int selectedMode_ = INHERITED_MODE_ID;
    std::shared_ptr<CfgUI::Impl_::RadioGroup> modes_;
    // The row whose name is being edited in place, and the text the editor handed over.
    int editingRow_ = -1;
    std::optional<QString> editedText_;
    QWidget* regexLabel_;
    QWidget* alertLabel_;
};
