/*
 * Builds the page's widgets once and then moves values between them and the part of the selected
 * node. showPart prepares the list entries, binds the value widgets to fields of the part and
 * loads the two controls that are not bound, the registration list and the notes. User edits are
 * tracked by the widgets or by flags, which hasChanges gathers. updateInfImpl commits them and
 * turns display entries back into stored forms. The two button dialogs write their choice earlier,
 * as soon as they close.
 */
#include "preview/config/forms/CfgAppForm.h"

#include "preview/config/dialogs/CfgRectDlg.h"
#include "preview/config/dialogs/CfgShowUIDlg.h"
#include "preview/config/forms/FormWarning.h"
#include "preview/config/forms/RunningShowCtrls.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLMeta/procs/Proxies.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace {

using Idx = Cfg::AppFieldIdxs;

// The show_ctrls switches of the page's controls.
constexpr int BIT_DESCRIPTION = 13, BIT_DELIVERY = 14, BIT_DB_NAME = 15, BIT_DB_HOST = 16, BIT_DEP_ALIAS = 17,
              BIT_NO_REG = 18, BIT_SHOW_CTRLS = 19, BIT_PRINT_AREA = 20, BIT_AUTO_SAVE = 21, BIT_ENFORCE_DEP = 22,
              BIT_ENFORCE_PO = 23, BIT_ENFORCE_PROFILE = 24, BIT_MAX_SHEETS = 25, BIT_DEBUG_VIEW = 26,
              BIT_DEVIATION = 77, BIT_RETENTION = 78, BIT_CLEAN_ALL = 79, BIT_EDIT_FIELDS = 81, BIT_OU_ENV_VAR = 84,
              BIT_NOTES = 85;

// Disable Registration's items.
constexpr int NO_REG_DEFAULT = 0, NO_REG_ENABLE = 1, NO_REG_DISABLE = 2;

// Marks an item as one of the node's entries. Any valid item data would do: showValue removes
// plain items by testing that their data is invalid.
constexpr int ENTRY_DATA = -1;

// Puts text in place of the item that begins with base (any case), or at the top.
void putEntry(QComboBox& combo, const QString& base, const QString& text)
{
    // Matching on the prefix lets the entry of the node shown before be replaced although its
    // suffix differs: "Use Service Host - a:1" becomes "Use Service Host - b:2" in the same row
    // instead of adding a second one.
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemText(i).startsWith(base, Qt::CaseInsensitive)) {
            combo.setItemText(i, text);
            combo.setItemData(i, ENTRY_DATA);
            return;
        }
    combo.insertItem(0, text, ENTRY_DATA);
}

} // namespace

namespace CfgUI {

bool EntryTextCombo::showValue()
{
    if (!ValUI<std::string>::showValue())
        return false;
    if (!bound() || !shownAs)
        return true;
    // Without an entry for the stored value, the result of the base class stands, and the combo
    // shows the value itself.
    const std::optional<QString> entry = shownAs(bound()->value);
    if (!entry)
        return true;
    // The stored form is no item of its own: the entry stands for it.
    const QString stored = fromUtf8(bound()->value);
    // Removal runs from the end so that the indexes still to be visited do not shift. The test on
    // item data spares the entries put in by putEntry.
    for (int i = count() - 1; i >= 0; --i)
        if (!itemData(i).isValid() && itemText(i) == stored)
            removeItem(i);
    // Selection comes after the removal, since removing rows can change the current index.
    selectText(*entry);
    return true;
}

} // namespace CfgUI

template <class Combo>
Combo* CfgAppForm::addCombo(int row, int column, int comboId, int labelId, const char* text, int bit)
{
    // The cast is unchecked, so the page's layout must already be a QGridLayout when this is
    // called; the constructor creates it first. The label takes the given column and the combo the
    // next one.
    auto* grid = static_cast<QGridLayout*>(page()->layout());
    auto* label = new QLabel(QString::fromLatin1(text), page());
    label->setObjectName(QString::number(labelId));
    // The combo gets its switch bit and its label along with the page, so the label must be
    // created before it.
    auto* combo = new Combo(bit, label, page());
    combo->setObjectName(QString::number(comboId));
    combo->setMinimumWidth(200);
    grid->addWidget(label, row, column);
    grid->addWidget(combo, row, column + 1);
    return combo;
}

CfgAppForm::CfgAppForm(QWidget* parent) : CfgFormViewTmpl(FORM_ID, parent)
{
    auto* grid = new QGridLayout(page());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    const QStringList noYes{QStringLiteral("No"), QStringLiteral("Yes")};

    priorityDelivery = addCombo<CfgUI::ValUI<Cfg::PriorityDelivery>>(0, 0, 1259, 1495, "Priority Delivery", BIT_DELIVERY);
    priorityDelivery->addItems({QStringLiteral("Disabled"), QStringLiteral("Enabled, default is Priority Delivery"),
                                QStringLiteral("Enabled, default is Regular Delivery"),
                                QStringLiteral("Always use Priority Delivery"),
                                QStringLiteral("Always use Regular Delivery")});
    dbName = addCombo<CfgUI::EntryTextCombo>(1, 0, 1261, 1496, "Database Name", BIT_DB_NAME);
    dbHost = addCombo<CfgUI::EntryTextCombo>(2, 0, 1262, 1497, "Database Host", BIT_DB_HOST);
    depAlias = addCombo<CfgUI::ValUI<std::string>>(3, 0, 1263, 1498, "Department Alias", BIT_DEP_ALIAS);
    ouEnvVar = addCombo<CfgUI::ValUI<std::string>>(4, 0, 1462, 1510, "OU Env Variable", BIT_OU_ENV_VAR);
    description = addCombo<CfgUI::ValUI<std::string>>(5, 0, 1463, 1511, "Description", BIT_DESCRIPTION);

    noRegLabel = new QLabel(QStringLiteral("Disable Registration"), page());
    noRegLabel->setObjectName(QStringLiteral("1505"));
    noReg = new QComboBox(page());
    noReg->setObjectName(QString::number(NO_REG_ID));
    noReg->addItems({QStringLiteral("Default"), QStringLiteral("Enable Registration"),
                     QStringLiteral("Disable Registration")});
    grid->addWidget(noRegLabel, 6, 0);
    grid->addWidget(noReg, 6, 1);
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so loading a
    // value in showPart does not count as an edit.
    connect(noReg, qOverload<int>(&QComboBox::activated), this, &CfgAppForm::onNoRegChosen);

    editFields = addCombo<CfgUI::ValUI<bool>>(7, 0, 1461, 1509, "Edit Fields", BIT_EDIT_FIELDS);
    autoSavePreset = addCombo<CfgUI::ValUI<bool>>(8, 0, 1451, 1499, "Auto-save preset", BIT_AUTO_SAVE);
    enforceDep = addCombo<CfgUI::ValUI<bool>>(9, 0, 1453, 1500, "Enforce Department", BIT_ENFORCE_DEP);
    enforcePO = addCombo<CfgUI::ValUI<bool>>(0, 2, 1455, 1501, "Enforce PO", BIT_ENFORCE_PO);
    enforceProfile = addCombo<CfgUI::ValUI<bool>>(1, 2, 1456, 1502, "Enforce Profile", BIT_ENFORCE_PROFILE);
    letterDeviation = addCombo<CfgUI::ValUI<Cfg::Deviation>>(2, 2, 1457, 1506, "Letter Deviation", BIT_DEVIATION);
    letterDeviation->addItems({QStringLiteral("Strict"), QStringLiteral("Loose"), QStringLiteral("Exact")});
    maxLetterSheets = addCombo<CfgUI::ValUI<int>>(3, 2, 1454, 1503, "Max Letter Sheets", BIT_MAX_SHEETS);
    retentionDays = addCombo<CfgUI::ValUI<int>>(4, 2, 1460, 1504, "Mailing Retention Days", BIT_RETENTION);
    cleanAll = addCombo<CfgUI::ValUI<bool>>(5, 2, 1458, 1508, "Clean All Mailings", BIT_CLEAN_ALL);
    debugView = addCombo<CfgUI::ValUI<int>>(6, 2, 1459, 1507, "Debug View", BIT_DEBUG_VIEW);
    for (CfgUI::ValueUICombo* combo : std::initializer_list<CfgUI::ValueUICombo*>{
             editFields, autoSavePreset, enforceDep, enforcePO, enforceProfile, cleanAll})
        combo->addItems(noYes);

    auto* buttons = new QHBoxLayout;
    // The buttons are children of the page although they sit in a nested layout, which is why
    // setAllEnabled reaches them.
    showCtrls = new CfgUI::ValueUIBtn<Cfg::ShowCtrls>(BIT_SHOW_CTRLS, QStringLiteral("Show/Hide UI..."), page());
    showCtrls->setObjectName(QString::number(SHOW_CTRLS_ID));
    printArea = new CfgUI::ValueUIBtn<Cfg::Rect>(BIT_PRINT_AREA, QStringLiteral("Print Area..."), page());
    printArea->setObjectName(QString::number(PRINT_AREA_ID));
    buttons->addWidget(showCtrls);
    buttons->addWidget(printArea);
    buttons->addStretch();
    grid->addLayout(buttons, 7, 2, 1, 2);
    connect(showCtrls, &QPushButton::clicked, this, &CfgAppForm::onShowCtrls);
    connect(printArea, &QPushButton::clicked, this, &CfgAppForm::onPrintArea);

    notesLabel = new QLabel(QStringLiteral("Notes"), page());
    notesLabel->setObjectName(QStringLiteral("1512"));
    notes = new QPlainTextEdit(page());
    notes->setObjectName(QString::number(NOTES_ID));
    // Room for four text lines plus 12 pixels: a line spacing of 15 gives a height of 72.
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 4 + 12);
    grid->addWidget(notesLabel, 8, 2, Qt::AlignTop);
    grid->addWidget(notes, 8, 3, 2, 1);
    // Unlike activated above, textChanged also fires when the program sets the text. onNotesEdited
    // therefore checks fillingNotes_.
    connect(notes, &QPlainTextEdit::textChanged, this, &CfgAppForm::onNotesEdited);
    // Column 4 and row 10 hold no widgets, so they absorb spare space and keep the controls at the
    // top left.
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(10, 1);
}

// showPart uses this list to pass on whether a parent exists, and hasChanges uses it to look for
// edits. A combo left out here would have its edits overlooked by hasChanges. Binding, committing
// and unbinding name the combos separately, so a new one must be added there too.
std::vector<CfgUI::ValueUICombo*> CfgAppForm::valueCombos() const
{
    return {priorityDelivery, dbName,          dbHost,          depAlias,        ouEnvVar,  description,
            editFields,       autoSavePreset,  enforceDep,      enforcePO,       enforceProfile,
            letterDeviation,  maxLetterSheets, retentionDays,   cleanAll,        debugView};
}

void CfgAppForm::putEntries(const Cfg::Id& id)
{
    const QString parentBase = fromUtf8(Cfg::App::DBNAME_USE_PARENT_NAME_UI);
    const QString userBase = fromUtf8(Cfg::App::DBNAME_USE_USER_NAME_UI);
    parentEntry_ = parentBase;
    userEntry_ = userBase;
    // Only a user node gets suffixes: token 1 of its id supplies the parent's name and userName()
    // its own. For other nodes the entries remain the bare base texts.
    if (id.isForUser()) {
        parentEntry_ += QStringLiteral(" - ") + fromUtf8(Cfg::Id::parseToken(id.token(1)).second);
        userEntry_ += QStringLiteral(" - ") + fromUtf8(id.userName());
    }
    // putEntry inserts at the top when it finds no match, so on a first fill the user entry ends
    // up above the parent entry.
    putEntry(*dbName, parentBase, parentEntry_);
    putEntry(*dbName, userBase, userEntry_);
    const QString hostBase = QString::fromLatin1(SERVICE_HOST_UI);
    hostEntry_ = hostBase + QStringLiteral(" - ") + fromUtf8(Proxies::inst().vlSvcProxy().hostPort().str());
    putEntry(*dbHost, hostBase, hostEntry_);
}

// Needs cfgInf with both a part and a node, as they are dereferenced without a test. The steps
// depend on their order: entries before binding, and the general enabling before the account rule
// that disables the description again.
void CfgAppForm::showPart()
{
    Cfg::App& part = *cfgInf->part;
    CfgPartInfNode& node = *cfgInf->node();
    const Cfg::Id& id = node.id();

    // 1. The node's entries; the part keeps its stored forms, the lists show the entries.
    putEntries(id);
    // The callbacks are set before bind, so a showValue run during binding already finds them.
    // They capture this and read the entry strings when called, so they follow later changes by
    // putEntries. An empty stored host shows hostEntry_; any other host is shown as it is.
    dbHost->shownAs = [this](const std::string& stored) -> std::optional<QString> {
        if (stored.empty())
            return hostEntry_;
        return std::nullopt;
    };
    dbName->shownAs = [this](const std::string& stored) -> std::optional<QString> {
        // A scratch App classifies the stored text, so the rules for the special forms stay in
        // dbNameType and the real part is not touched.
        Cfg::App probe;
        probe.field<Idx::DB_NAME>().value.value = stored;
        switch (probe.dbNameType()) {
        case Cfg::App::USER_NODE_NAME:
            return userEntry_;
        case Cfg::App::PARENT_NODE_NAME:
            return parentEntry_;
        case Cfg::App::EXPLICIT_NAME:
            break;
        }
        return std::nullopt;
    };

    // 2. The value widgets. An inherited description is not the node's: shown empty.
    auto& descr = part.field<Idx::DESCR>().value;
    // The text is cleared in the part itself before description is bound to it; the inherited mark
    // stays set.
    if (descr.inherited)
        descr.value.clear();
    const bool hasParent = hasParentPart();
    for (CfgUI::ValueUICombo* combo : valueCombos())
        combo->setHasParent(hasParent);
    // Each bind receives the address of a value inside the part, so the part must stay alive until
    // unbindControls has run.
    priorityDelivery->bind(&part.field<Idx::PRIORITY_DELIVERY>().value);
    dbName->bind(&part.field<Idx::DB_NAME>().value);
    dbHost->bind(&part.field<Idx::DB_HOST>().value);
    depAlias->bind(&part.field<Idx::DEP_ALIAS>().value);
    ouEnvVar->bind(&part.field<Idx::OU_ENV_VAR>().value);
    description->bind(&descr);
    editFields->bind(&part.field<Idx::EDIT_FIELDS>().value);
    autoSavePreset->bind(&part.field<Idx::AUTO_SAVE_PRESET>().value);
    enforceDep->bind(&part.field<Idx::ENFORCE_DEP>().value);
    enforcePO->bind(&part.field<Idx::ENFORCE_PO>().value);
    enforceProfile->bind(&part.field<Idx::ENFORCE_PROFILE>().value);
    letterDeviation->bind(&part.field<Idx::LETTER_DEVIATION>().value);
    maxLetterSheets->bind(&part.field<Idx::MAX_LETTER_SHEETS>().value);
    retentionDays->bind(&part.field<Idx::RETENTION_DAYS>().value);
    cleanAll->bind(&part.field<Idx::CLEAN_ALL>().value);
    debugView->bind(&part.field<Idx::DEBUG_VIEW>().value);

    // 3. Disable Registration.
    const auto& noRegValue = part.field<Idx::NO_REG>().value;
    // The stored flag means "disabled": an inherited value selects item 0, an own true item 2 and
    // an own false item 1.
    noReg->setCurrentIndex(noRegValue.inherited ? NO_REG_DEFAULT : noRegValue.value ? NO_REG_DISABLE : NO_REG_ENABLE);
    noRegChanged_ = false;
    // The control needs three conditions together: the node is no user, it lies at account level
    // or below, and the running user's switch is on.
    const bool noRegShown = !id.isForUser() && id.accountLevelOrBelow() && runningUserShows(BIT_NO_REG);
    noReg->setVisible(noRegShown);
    noRegLabel->setVisible(noRegShown);

    // 4. The two buttons.
    showCtrls->bind(&part.field<Idx::SHOW_CTRLS>().value);
    printArea->bind(&part.field<Idx::PRINT_AREA>().value);

    // 5. A node that only holds its own same-name account edits nothing here.
    setAllEnabled(!node.soleChildIsSameNameAccount());
    // 6. An account's description comes from the operator.
    if (id.isForAccount()) {
        // This must follow setAllEnabled, which would otherwise enable the description and its
        // label again.
        description->setEnabled(false);
        description->label()->setEnabled(false);
    }
    // 7. Notes.
    showNotes();
    notes->setVisible(runningUserShows(BIT_NOTES));
    notesLabel->setVisible(runningUserShows(BIT_NOTES));
}

void CfgAppForm::setAllEnabled(bool enabled)
{
    // Only direct children are visited; Qt passes a disabled state on to their own children.
    // Layouts fail the widget cast, and child windows such as dialogs are skipped.
    for (QObject* child : page()->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            widget->setEnabled(enabled);
}

void CfgAppForm::showNotes()
{
    // setPlainText emits textChanged before it returns, so the flag has to surround the call.
    // Otherwise loading the notes would run onNotesEdited and report a form change.
    fillingNotes_ = true;
    notes->setPlainText(fromUtf8(cfgInf->part->notes()));
    fillingNotes_ = false;
    notesChanged_ = false;
}

void CfgAppForm::onNoRegChosen(int index)
{
    if (!cfgInf || !cfgInf->part)
        return;
    const auto& value = cfgInf->part->field<Idx::NO_REG>().value;
    // The choice is compared with the stored value, not with the previous choice, so going back
    // clears the flag. With an own value of true, picking item 1 sets it, and picking item 2 again
    // resets it.
    noRegChanged_ = (index == NO_REG_DEFAULT && !value.inherited) ||
                    (index != NO_REG_DEFAULT && (value.inherited || value.value != (index == NO_REG_DISABLE)));
    onCfgFormChanged();
}

void CfgAppForm::onNotesEdited()
{
    if (fillingNotes_ || !cfgInf || !cfgInf->part)
        return;
    const std::string text = toUtf8(notes->toPlainText());
    const auto& value = cfgInf->part->field<Idx::NOTES>().value;
    // Empty text stands for an inherited value. Typing a letter into inherited notes and deleting
    // it again therefore ends as unchanged, while emptying the node's own notes counts as a
    // change.
    notesChanged_ = (text.empty() && !value.inherited) || (!text.empty() && text != cfgInf->part->notes());
    onCfgFormChanged();
}

// Dialog must offer a constructor taking a parent and a value, DoModal, OWN_RESULT and
// PARENT_RESULT. CfgRectDlg and CfgShowUIDlg both use 1 for an own value and 3 for the parent's.
template <class Dialog, class T, class Read>
void CfgAppForm::editInDialog(CfgUI::ValueUIBtn<T>& button, const T& parentValue, Read read)
{
    if (!cfgInf || !cfgInf->part)
        return;
    Dialog dialog(this, button.editValue());
    const int result = dialog.DoModal();
    // A cancelled dialog returns before onCfgFormChanged, leaving the button, the part and the
    // form's state as they were.
    if (result == Dialog::OWN_RESULT)
        button.setPending(read(dialog));
    else if (result == Dialog::PARENT_RESULT)
        button.chooseParent();
    else
        return;
    button.repaint();
    onCfgFormChanged();
    button.writeThrough(parentValue);
}

void CfgAppForm::onShowCtrls()
{
    editInDialog<CfgShowUIDlg>(*showCtrls, parentPart().field<Idx::SHOW_CTRLS>().value.value,
                               [](const CfgShowUIDlg& dialog) { return dialog.showCtrls(); });
}

void CfgAppForm::onPrintArea()
{
    editInDialog<CfgRectDlg>(*printArea, parentPart().field<Idx::PRINT_AREA>().value.value,
                             [](const CfgRectDlg& dialog) { return dialog.rect(); });
}

bool CfgAppForm::hasChanges() const
{
    for (const CfgUI::ValueUICombo* combo : valueCombos())
        if (combo->changed())
            return true;
    // Besides the combos, four separate states count as changes: the pending state of each button
    // and the two flags. updateInfImpl resets them all.
    return showCtrls->pendingState() != 0 || printArea->pendingState() != 0 || noRegChanged_ || notesChanged_;
}

// Takes the edits over into the part. The commits of the name and host combos must come before the
// steps near the end that turn their entry texts into stored forms.
void CfgAppForm::updateInfImpl()
{
    Cfg::App& part = *cfgInf->part;
    const Cfg::App& parent = parentPart();

    // 1. The switches.
    editFields->commitValue(parent.field<Idx::EDIT_FIELDS>().value.value);
    autoSavePreset->commitValue(parent.field<Idx::AUTO_SAVE_PRESET>().value.value);
    enforceDep->commitValue(parent.field<Idx::ENFORCE_DEP>().value.value);
    enforcePO->commitValue(parent.field<Idx::ENFORCE_PO>().value.value);
    enforceProfile->commitValue(parent.field<Idx::ENFORCE_PROFILE>().value.value);

    // 2. The two lists. The loose flag follows the deviation, mark and all: a pair whose
    // marks disagree would not be stored as the user chose it.
    if (letterDeviation->changed()) {
        letterDeviation->commitValue(parent.field<Idx::LETTER_DEVIATION>().value.value);
        // Read after the commit, so it holds the new choice. An own Loose gives the flag {true,
        // not inherited}, an own Exact gives {false, not inherited}, and an inherited deviation
        // passes its mark on. Without an edit, neither field of the pair is written.
        const auto& deviation = part.field<Idx::LETTER_DEVIATION>().value;
        part.field<Idx::LOOSE_LETTER_DEVIATION>().value = {deviation.value == Cfg::Deviation::LOOSE,
                                                          deviation.inherited};
    }
    priorityDelivery->commitValue(parent.field<Idx::PRIORITY_DELIVERY>().value.value);

    // 3. The rest of the value widgets.
    cleanAll->commitValue(parent.field<Idx::CLEAN_ALL>().value.value);
    debugView->commitValue(parent.field<Idx::DEBUG_VIEW>().value.value);
    dbName->commitValue(parent.field<Idx::DB_NAME>().value.value, [this](Cfg::Value<std::string>& value) {
        // The name is classified before fixDBName may alter it, and the short circuit keeps entry
        // texts away from that call. Only a typed name can be changed here, and the user is warned
        // when it is.
        Cfg::App probe;
        probe.field<Idx::DB_NAME>().value.value = value.value;
        // The node's entries stand for the stored forms and are put back below.
        if (probe.dbNameType() != Cfg::App::EXPLICIT_NAME || !Cfg::App::fixDBName(value.value))
            return false;
        // A corrected name differs from what was committed and belongs to this node, so its
        // inherited mark is removed.
        value.inherited = false;
        warnUser(this, QString::fromLatin1(DB_NAME_FIXED));
        return true;
    });
    dbHost->commitValue(parent.field<Idx::DB_HOST>().value.value);
    depAlias->commitValue(parent.field<Idx::DEP_ALIAS>().value.value);
    ouEnvVar->commitValue(parent.field<Idx::OU_ENV_VAR>().value.value);
    description->commitValue(parent.field<Idx::DESCR>().value.value);
    maxLetterSheets->commitValue(parent.field<Idx::MAX_LETTER_SHEETS>().value.value);
    retentionDays->commitValue(parent.field<Idx::RETENTION_DAYS>().value.value);

    // 4. Disable Registration.
    if (noRegChanged_) {
        const int index = noReg->currentIndex();
        // The pair is value, then inherited mark: item 2 stores {true, false}, item 1 {false,
        // false} and item 0 {false, true}.
        part.field<Idx::NO_REG>().value = {index == NO_REG_DISABLE, index == NO_REG_DEFAULT};
        noRegChanged_ = false;
    }
    // 5. The buttons' values went in when their dialogs closed.
    showCtrls->clearPending();
    printArea->clearPending();
    // 6. Notes.
    if (notesChanged_) {
        const std::string text = toUtf8(notes->toPlainText());
        // Emptied notes are stored as inherited, in line with the comparison in onNotesEdited.
        part.field<Idx::NOTES>().value = {text, text.empty()};
        notesChanged_ = false;
    }
    // 7, 8. The entries back to their stored forms.
    auto& host = part.field<Idx::DB_HOST>().value.value;
    // Testing the prefix covers whatever host and port follow it: "Use Service Host - a:1" becomes
    // the empty string, which shownAs in showPart turns into the entry again.
    if (host.starts_with(SERVICE_HOST_UI))
        host.clear();
    part.restoreDBNameFromUI();
    // 9.
    part.field<Idx::MARKER>().value.inherited = false;
}

// Releases the combos and buttons that showPart bound. The registration list and the notes hold no
// pointer into the part; their handlers go through cfgInf and return early when it has no part.
void CfgAppForm::unbindControls()
{
    priorityDelivery->unbind();
    dbName->unbind();
    dbHost->unbind();
    depAlias->unbind();
    ouEnvVar->unbind();
    description->unbind();
    editFields->unbind();
    autoSavePreset->unbind();
    enforceDep->unbind();
    enforcePO->unbind();
    enforceProfile->unbind();
    letterDeviation->unbind();
    maxLetterSheets->unbind();
    retentionDays->unbind();
    cleanAll->unbind();
    debugView->unbind();
    showCtrls->unbind();
    printArea->unbind();
}
