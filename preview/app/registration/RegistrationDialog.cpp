/*
 * Links the service's answers to a registration dialog through a raw back pointer that the dialog
 * clears before it goes. Replies reach onRegistered(); a transport error reaches reportError(),
 * which closes the dialog.
 */
#include "preview/app/registration/RegistrationDialog.h"

#include "preview/app/registration/RegistrationBox.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "servicelib/commands/RegistrationCmds.h"

void RegistrationDialogProc::visit(Ipc::Register& cmd)
{
    if (dialog)
        dialog->onRegistered(cmd);
}

bool RegistrationDialogProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    CmdProcGuiErrorI::onGuiError(std::move(cmd), error);
    const QString text = QString::fromLatin1(RegistrationDialog::TRANSIT_ERROR) + fromUtf8(error);
    if (dialog)
        dialog->reportError(text);
    else
        logRegistrationLine(LogPriority::Error, errorLog_ + toUtf8(text));
    return false;
}

RegistrationDialog::RegistrationDialog(QWidget* parent, const char* errorLog)
    : QDialog(parent), wait_(*this), errorLog_(errorLog)
{
}

RegistrationDialog::~RegistrationDialog()
{
    // A command still out may share the processor, so the pointer is cleared before this reference
    // is dropped.
    detachProc();
    proc_.reset();
    wait_.end();
}

int RegistrationDialog::DoModal()
{
    return exec();
}

void RegistrationDialog::detachProc()
{
    // proc_ itself is kept, as reportError() is called from inside that processor.
    if (proc_)
        proc_->dialog = nullptr;
}

void RegistrationDialog::reportError(const QString& text)
{
    logRegistrationLine(LogPriority::Error, errorLog_ + toUtf8(text));
    if (!proc_ || !proc_->dialog)
        return;
    wait_.end();
    done(qtmfc::IDCANCEL);
    // Detached before the box opens, since another answer may arrive while the box waits for the
    // user.
    detachProc();
    registrationErrorBox(parentWidget(), text);
}
