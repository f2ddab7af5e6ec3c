/*
 * Edits the URLs and hour settings of one internet part through six combo controls. showPart binds
 * each control to its field in the part, updateInfImpl commits the controls with the parent's
 * values at hand, and unbindControls cuts the link again. Unlike a form with a working copy, this
 * one keeps no values itself: hasChanges simply asks the controls. For a node without a part above
 * it, rootParent supplies the values to fall back on.
 */
#include "preview/config/forms/CfgInetForm.h"

#include "preview/qtmfc/AppBase.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

namespace {

using Idx = Cfg::InetFieldIdxs;

// Adds a label and its combo as one grid row and returns the concrete combo type, so the caller
// can bind it without a cast. The label is made first because the combo's constructor takes it.
template <class Combo>
Combo* addRow(QGridLayout& grid, int row, int comboId, int labelId, const char* text, int bit)
{
    // This works only for a grid already installed on the page, as the constructor's is.
    QWidget* page = grid.parentWidget();
    auto* label = new QLabel(QString::fromLatin1(text), page);
    label->setObjectName(QString::number(labelId));
    auto* combo = new Combo(bit, label, page);
    combo->setObjectName(QString::number(comboId));
    // Rows 0 to 2 hold URLs and get the wide field, rows 3 to 5 hold numbers.
    combo->setFixedWidth(row < 3 ? 320 : 110);
    grid.addWidget(label, row, 0);
    grid.addWidget(combo, row, 1, Qt::AlignLeft);
    return combo;
}

} // namespace

CfgInetForm::CfgInetForm(QWidget* parent) : CfgFormViewTmpl(FORM_ID, parent)
{
    auto* grid = new QGridLayout(page());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setColumnStretch(2, 1);
    liveHelpUrl = addRow<CfgUI::ValUI<std::string>>(*grid, 0, 1184, 1510, "Live Help URL", 82);
    helpUrl = addRow<CfgUI::ValUI<std::string>>(*grid, 1, 1182, 1506, "Help URL", 28);
    contactUrl = addRow<CfgUI::ValUI<std::string>>(*grid, 2, 1183, 1511, "Contact Us URL", 29);
    statusUpdate = addRow<CfgUI::ValUI<int>>(*grid, 3, 1179, 1507, "Auto-update Status", 30);
    submittedAlarm = addRow<CfgUI::ValUI<int>>(*grid, 4, 1180, 1508, "Submitted Alarm", 31);
    lodgedAlarm = addRow<CfgUI::ValUI<int>>(*grid, 5, 1181, 1509, "Lodged Alarm", 32);
    grid->setRowStretch(6, 1);
}

// Needs cfgInf and its part to be set. The controls receive pointers into the part, so the part
// has to outlive the binding or unbindControls has to come first.
void CfgInetForm::showPart()
{
    Cfg::Inet& part = *cfgInf->part;
    const bool hasParent = hasParentPart();
    for (CfgUI::ValueUICombo* combo :
         std::initializer_list<CfgUI::ValueUICombo*>{liveHelpUrl, helpUrl, contactUrl, statusUpdate, submittedAlarm,
                                                     lodgedAlarm})
        combo->setHasParent(hasParent);
    liveHelpUrl->bind(&part.field<Idx::LIVE_HELP_URL>().value);
    helpUrl->bind(&part.field<Idx::HELP_URL>().value);
    contactUrl->bind(&part.field<Idx::CONTACT_URL>().value);
    statusUpdate->bind(&part.field<Idx::STATUS_UPDATE_HOURS>().value);
    submittedAlarm->bind(&part.field<Idx::SUBMITTED_ALARM_HOURS>().value);
    lodgedAlarm->bind(&part.field<Idx::LODGED_ALARM_HOURS>().value);
}

void CfgInetForm::updateInfImpl()
{
    const Cfg::Inet& parent = parentPart();
    liveHelpUrl->commitValue(parent.field<Idx::LIVE_HELP_URL>().value.value);
    helpUrl->commitValue(parent.field<Idx::HELP_URL>().value.value);
    contactUrl->commitValue(parent.field<Idx::CONTACT_URL>().value.value);
    const int parentStatus = parent.field<Idx::STATUS_UPDATE_HOURS>().value.value;
    // A positive number passes unchanged. Zero or less is replaced by the parent's number and the
    // user is told which: with 4 in the parent, an entry of 0 becomes 4 and the warning ends in
    // "4". The result true reports that the value was replaced.
    statusUpdate->commitValue(parentStatus, [this, parentStatus](Cfg::Value<int>& value) {
        if (value.value > 0)
            return false;
        value.value = parentStatus;
        qtmfc::Prompt prompt;
        prompt.caption = QCoreApplication::applicationName();
        prompt.text = QString::fromLatin1(STATUS_WARNING) + QString::number(parentStatus);
        prompt.icon = qtmfc::PromptIcon::Warning;
        qtmfc::AppBase::inst()->prompts().show(prompt, this);
        return true;
    });
    submittedAlarm->commitValue(parent.field<Idx::SUBMITTED_ALARM_HOURS>().value.value);
    lodgedAlarm->commitValue(parent.field<Idx::LODGED_ALARM_HOURS>().value.value);
}

bool CfgInetForm::hasChanges() const
{
    for (const CfgUI::ValueUICombo* combo : std::initializer_list<const CfgUI::ValueUICombo*>{
             liveHelpUrl, helpUrl, contactUrl, statusUpdate, submittedAlarm, lodgedAlarm})
        if (combo->changed())
            return true;
    return false;
}

void CfgInetForm::unbindControls()
{
    liveHelpUrl->unbind();
    helpUrl->unbind();
    contactUrl->unbind();
    statusUpdate->unbind();
    submittedAlarm->unbind();
    lodgedAlarm->unbind();
}

// Built once, on first use, and then shared by the forms of this class. It differs from the plain
// defaults in the status update hours, which updateInfImpl uses to replace an entry of zero or
// less at the root.
const Cfg::Inet& CfgInetForm::rootParent() const
{
    static const Cfg::Inet defaults = [] {
        Cfg::Inet part(json::Value(), false);
        part.field<Idx::STATUS_UPDATE_HOURS>().value.value = Cfg::Inet::DEF_STATUS_UPDATE_HOURS;
        return part;
    }();
    return defaults;
}
