#pragma once

#include "preview/app/registration/RegistrationWait.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

class RegistrationDialog;

// The conversation of a registration dialog with the service; replies and failures run on
// the GUI thread and reach the dialog while it is attached. The dialog clears the back
// pointer when it detaches or goes, so a late reply touches nothing.
class RegistrationDialogProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    // errorLog: how the log line of an error that ends the dialog begins.
    RegistrationDialogProc(RegistrationDialog* dialog, const char* errorLog) : dialog(dialog), errorLog_(errorLog) {}

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::Register& cmd) override;
    // Reports "Error connecting to Vellomar Service.\n" and the transport's text through
    // the dialog, or only logs it once the dialog went.
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    RegistrationDialog* dialog;

private:
    const char* errorLog_;
};

// What the user and the service registration dialogs share: the waiting state, the
// processor they attach and detach, and the error that ends them. GUI thread only.
class RegistrationDialog : public QDialog {
public:
    static constexpr const char* TRANSIT_ERROR = "Error connecting to Vellomar Service.\n";

    int DoModal();
    bool waiting() const noexcept { return wait_.waiting(); }

protected:
    RegistrationDialog(QWidget* parent, const char* errorLog);
    // Detaches and lets go of the processor and ends the waiting state.
    ~RegistrationDialog() override;

    // The registration's answer, while the processor is attached.
    virtual void onRegistered(const Ipc::Register& cmd) = 0;
    // Logs the error; while the processor is attached, ends the waiting state, closes the
    // dialog with IDCANCEL, detaches the processor and shows the text system-modal over
    // the dialog's parent.
    void reportError(const QString& text);
    void detachProc();

    std::shared_ptr<RegistrationDialogProc> proc_;
    RegistrationWait wait_;

private:
    friend class RegistrationDialogProc;

    const char* errorLog_;
};
