/*
 * Edits an order code and its expiry date as a pair in which the code leads. showPart fills the
 * code combo first and derives from its text which date to show and whether that date counts as
 * picked. Edits of the code then enable or disable the date, and updateInfImpl commits the code
 * before it decides what becomes of the expiry. dateChanged_ carries the state of the date between
 * these steps.
 */
#include "preview/config/forms/CfgPOForm.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {
using Idx = Cfg::POFieldIdxs;
}

long long expiryFromPicked(const QDateTime& picked)
{
    // The whole year 1970 counts as no date: 31 December 1970 gives 0, while 1 January 1971 gives
    // its seconds counted from local time.
    if (!picked.isValid() || picked.date().year() <= 1970)
        return 0;
    return QDateTime(picked.date(), picked.time(), Qt::LocalTime).toSecsSinceEpoch();
}

CfgPOForm::CfgPOForm(QWidget* parent) : CfgFormViewTmpl(FORM_ID, parent)
{
    auto* grid = new QGridLayout(page());
    grid->setContentsMargins(12, 12, 12, 12);
    auto* codeLabel = new QLabel(QStringLiteral("Purchase Order Code"), page());
    codeLabel->setObjectName(QString::number(CODE_LABEL_ID));
    code_ = new CfgUI::ValUI<std::string>(CODE_SWITCH, codeLabel, page());
    code_->setObjectName(QString::number(CODE_ID));
    code_->setFixedWidth(240);
    auto* expiryLabel = new QLabel(QStringLiteral("Valid Until"), page());
    expiry_ = new QDateTimeEdit(page());
    expiry_->setObjectName(QString::number(EXPIRY_ID));
    expiry_->setCalendarPopup(true);
    expiry_->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    grid->addWidget(codeLabel, 0, 0);
    grid->addWidget(code_, 0, 1, Qt::AlignLeft);
    grid->addWidget(expiryLabel, 1, 0);
    grid->addWidget(expiry_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);

    connect(code_->lineEdit(), &QLineEdit::textEdited, this, &CfgPOForm::onCodeEdited);
    connect(code_, qOverload<int>(&QComboBox::activated), this, &CfgPOForm::onCodeEdited);
    connect(expiry_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        dateChanged_ = true;
        onCfgFormChanged();
    });
}

// Reads the bound value, not the combo, so during an edit it still tells the state from before the
// edit.
bool CfgPOForm::codeInherited() const
{
    return cfgInf && cfgInf->part && cfgInf->part->field<Idx::CODE>().value.inherited;
}

void CfgPOForm::showPart()
{
    Cfg::PO& part = *cfgInf->part;
    code_->setHasParent(hasParentPart());
    code_->bind(&part.field<Idx::CODE>().value);
    // Filling in the date must not look like a pick by the user: without the blocker,
    // dateTimeChanged would set dateChanged_ and report a change to the form.
    const QSignalBlocker quiet(expiry_);
    dateChanged_ = false;
    if (!code_->currentText().isEmpty()) {
        expiry_->setDateTime(QDateTime::fromSecsSinceEpoch(part.field<Idx::EXPIRY>().value.value, Qt::LocalTime));
    } else {
        expiry_->setDateTime(QDateTime::currentDateTime().addDays(DAYS_AHEAD));
        // The offered date counts as picked, so that typing just a code also saves the date. Until
        // then hasChanges stays false because the code is empty.
        dateChanged_ = true;
    }
    expiry_->setEnabled(!codeInherited());
}

// While the bound code is inherited its text is the parent's, so only an edit of the combo opens
// the date. For an own code any text is enough.
void CfgPOForm::onCodeEdited()
{
    // The combo has handled the edit first (it connected before the form did).
    expiry_->setEnabled(codeInherited() ? code_->changed() : !code_->currentText().isEmpty());
}

bool CfgPOForm::hasChanges() const
{
    if (code_->changed())
        return true;
    // The date follows the code: with the inherited code untouched, there is no own date to save.
    if (codeInherited())
        return false;
    return !code_->currentText().isEmpty() && dateChanged_;
}

void CfgPOForm::updateInfImpl()
{
    Cfg::PO& part = *cfgInf->part;
    const Cfg::PO& parent = parentPart();
    // Must be read before commitValue, which clears the combo's changed flag.
    const bool comboChanged = code_->changed();
    code_->commitValue(parent.field<Idx::CODE>().value.value);
    if (part.field<Idx::CODE>().value.inherited) {
        // Going back to the parent's code takes over the parent's expiry too, so the pair stays
        // together.
        if (comboChanged)
            part.field<Idx::EXPIRY>().value = {parent.field<Idx::EXPIRY>().value.value, true};
        dateChanged_ = false;
        return;
    }
    // An untouched date leaves the stored expiry as it is, and an empty own code gets no date
    // written.
    if (!part.field<Idx::CODE>().value.value.empty() && dateChanged_) {
        part.field<Idx::EXPIRY>().value = {expiryFromPicked(expiry_->dateTime()), false};
        dateChanged_ = false;
    }
}
