#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"
#include "preview/config/forms/ValueUIButton.h"
#include "preview/config/forms/ValueUICombo.h"

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace CfgUI {

// A text combo whose bound value may be shown as one of the combo's entries: the stored
// value stays in the part, the combo shows the entry shownAs names for it.
class EntryTextCombo : public ValUI<std::string> {
public:
    using ValUI<std::string>::ValUI;
    bool showValue() override;
    // The entry shown for a stored value; none: the value itself.
    std::function<std::optional<QString>(const std::string& stored)> shownAs;
};

} // namespace CfgUI

// The Application page (form 114): the App part of the selected node. Fields the running
// user's show_ctrls switches turn off are hidden with their labels. The database name
// and host lists offer the node's entries ("Use User Node Name - jo", "Use Service Host
// - host:port") for the stored forms "", "*" and the empty host; the two buttons open
// the visibility and print area dialogs, whose choice is written into the part at once.
class CfgAppForm : public CfgFormViewTmpl<AppItem> {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 114;
    static constexpr int NO_REG_ID = 1264;
    static constexpr int NOTES_ID = 1293;
    static constexpr int SHOW_CTRLS_ID = 1344;
    static constexpr int PRINT_AREA_ID = 1346;
    static constexpr const char* SERVICE_HOST_UI = "Use Service Host";
    static constexpr const char* DB_NAME_FIXED =
        "Invalid database name characters were automatically replaced!";

    explicit CfgAppForm(QWidget* parent = nullptr);

    void showPart() override;
    void updateInfImpl() override;
    bool hasChanges() const override;

    // "Show/Hide UI..." and "Print Area...": the dialog, then its choice written through.
    void onShowCtrls();
    void onPrintArea();

    // The entries offered for the shown node, as showPart put them.
    QString userNameEntry() const { return userEntry_; }
    QString parentNameEntry() const { return parentEntry_; }
    QString serviceHostEntry() const { return hostEntry_; }

    CfgUI::ValUI<Cfg::PriorityDelivery>* priorityDelivery;
    CfgUI::EntryTextCombo* dbName;
    CfgUI::EntryTextCombo* dbHost;
    CfgUI::ValUI<std::string>* depAlias;
    CfgUI::ValUI<std::string>* ouEnvVar;
    CfgUI::ValUI<std::string>* description;
    QComboBox* noReg;
    QLabel* noRegLabel;
    CfgUI::ValUI<bool>* editFields;
    CfgUI::ValUI<bool>* autoSavePreset;
    CfgUI::ValUI<bool>* enforceDep;
    CfgUI::ValUI<bool>* enforcePO;
    CfgUI::ValUI<bool>* enforceProfile;
    CfgUI::ValUI<Cfg::Deviation>* letterDeviation;
    CfgUI::ValUI<int>* maxLetterSheets;
    CfgUI::ValUI<int>* retentionDays;
    CfgUI::ValUI<bool>* cleanAll;
    CfgUI::ValUI<int>* debugView;
    CfgUI::ValueUIBtn<Cfg::ShowCtrls>* showCtrls;
    CfgUI::ValueUIBtn<Cfg::Rect>* printArea;
    QPlainTextEdit* notes;
    QLabel* notesLabel;

    bool noRegChanged() const noexcept { return noRegChanged_; }
    bool notesChanged() const noexcept { return notesChanged_; }

protected:
    void unbindControls() override;

private:
    template <class Combo>
    Combo* addCombo(int row, int column, int comboId, int labelId, const char* text, int bit);
    // A button's dialog: its own value or the parent's, written through at once.
    template <class Dialog, class T, class Read>
    void editInDialog(CfgUI::ValueUIBtn<T>& button, const T& parentValue, Read read);
    void putEntries(const Cfg::Id& id);
    void onNoRegChosen(int index);
    void onNotesEdited();
    void showNotes();
    void setAllEnabled(bool enabled);
    // The combos that show a part's values, in the order of the table.
    std::vector<CfgUI::ValueUICombo*> valueCombos() const;

    QString userEntry_;
    QString parentEntry_;
    QString hostEntry_;
    bool noRegChanged_ = false;
    bool notesChanged_ = false;
    bool fillingNotes_ = false;
};
