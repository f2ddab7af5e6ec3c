/*
 * Shows the registered e-mail of a node and lets the user replace or drop it. Registering writes
 * the new address straight into the part after the dialog succeeds. Deleting goes through the
 * pending state of registerButton, which is what hasChanges looks at, until updateInfImpl clears
 * it. Both end in display, which reads the part again, so the part has to be written first.
 */
#include "preview/config/forms/CfgRegoForm.h"

#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "shared/foundation/Log.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
using Idx = Cfg::RegFieldIdxs;
}

CfgRegoForm::CfgRegoForm(QWidget* parent) : CfgFormViewTmpl(FORM_ID, parent)
{
    auto* grid = new QGridLayout(page());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->addWidget(new QLabel(QStringLiteral("Registered email:"), page()), 0, 0);
    email = new QLineEdit(page());
    email->setObjectName(QString::number(EMAIL_ID));
    email->setReadOnly(true);
    email->setMinimumWidth(260);
    grid->addWidget(email, 0, 1);
    deleteButton = new QPushButton(QStringLiteral("x"), page());
    deleteButton->setObjectName(QString::number(DELETE_ID));
    deleteButton->setFixedWidth(28);
    grid->addWidget(deleteButton, 0, 2);
    registerButton = new CfgUI::ValueUIBtn<std::string>(REGISTER_SWITCH, QStringLiteral("Register Node..."), page());
    registerButton->setObjectName(QString::number(REGISTER_ID));
    grid->addWidget(registerButton, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(2, 1);
    connect(registerButton, &QPushButton::clicked, this, &CfgRegoForm::onRegister);
    connect(deleteButton, &QPushButton::clicked, this, &CfgRegoForm::onDelete);
}

void CfgRegoForm::showPart()
{
    // Binding also drops an edit left pending from the part shown before.
    registerButton->bind(&cfgInf->part->field<Idx::EMAIL>().value);
    display();
}

void CfgRegoForm::display()
{
    const auto& value = cfgInf->part->field<Idx::EMAIL>().value;
    email->setText(fromUtf8(value.value));
    // Only an own e-mail can be deleted; an inherited one belongs to a node further up.
    deleteButton->setEnabled(!value.inherited);
}

void CfgRegoForm::onRegister()
{
    if (!cfgInf || !cfgInf->part)
        return;
    const Cfg::Id node = cfgInf->node()->id();
    if (g_LogVerbose) {
        Log::Lock log(LogPriority::Trace);
        log.logStreamLine() << "Starting registration of " << node.str();
    }
    CDlgRegistrationInfo dialog(node, toUtf8(email->text()), QString(), this);
    // The part is checked again because it may be gone by the time the modal dialog returns.
    if (dialog.DoModal() != qtmfc::IDOK || !cfgInf || !cfgInf->part)
        return;
    // The dialog had the service register the node: nothing is left to save.
    cfgInf->part->field<Idx::EMAIL>().value = {toUtf8(dialog.emailEdit()->text()), false};
    // The pending state of registerButton is not touched here, so registering by itself does not
    // make hasChanges true.
    display();
}

void CfgRegoForm::onDelete()
{
    if (!cfgInf || !cfgInf->part)
        return;
    qtmfc::Prompt prompt;
    prompt.caption = QString::fromLatin1(DELETE_CAPTION);
    prompt.text = QString::fromLatin1(DELETE_QUESTION);
    prompt.icon = qtmfc::PromptIcon::Question;
    prompt.buttons = qtmfc::PromptButtons::OkCancel;
    if (qtmfc::AppBase::inst()->prompts().show(prompt, this) != qtmfc::IDOK)
        return;
    // The order matters. chooseParent sets the pending state to 2, so hasChanges is already true
    // when the form is told of the change. writeThrough then stores the parent's e-mail marked as
    // inherited but keeps the edit pending, and display shows the result.
    registerButton->chooseParent();
    registerButton->repaint();
    onCfgFormChanged();
    registerButton->writeThrough(parentPart().field<Idx::EMAIL>().value.value);
    display();
}

void CfgRegoForm::updateInfImpl()
{
    // After a delete this stores the parent's e-mail once more, as it stands now. Clearing the
    // pending state must come second, since writeThrough does nothing when the state is 0.
    registerButton->writeThrough(parentPart().field<Idx::EMAIL>().value.value);
    registerButton->clearPending();
}
