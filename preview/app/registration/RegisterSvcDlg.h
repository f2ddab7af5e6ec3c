#pragma once

#include "preview/app/registration/RegistrationWait.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Enrols the service node with the operator: sends the registration code (and, when the
// operator asks for it, the account code) through the service. DoModal: IDOK once
// registered; the caller then reads the code typed and the e-mail the operator returned.
// GUI thread only.
class RegisterSvcDlg : public QDialog {
    Q_OBJECT
public:
    class RegProc;

    static constexpr const char* EMPTY_CODE = "Please enter valid registration code.";
    static constexpr const char* OPSDESK_FOLDER = "OpsDesk";
    static constexpr const char* OPSDESK_QUESTION =
        "OpsDesk's Live or Test configuration\nwill become invalid after service registration here!\n"
        "Please adjust any service configuration in OpsDesk instead.\nAre you certain you wish to register the service?";
    static constexpr const char* TRANSIT_ERROR = "Error connecting to Vellomar Service.\n";

    RegisterSvcDlg(const std::string& accountName, QWidget* parent);
    ~RegisterSvcDlg() override;

    int DoModal();

    QString regCode() const;
    // The operator's e-mail for the node (UTF-8); empty until registered.
    const std::string& email() const noexcept { return email_; }

    QLineEdit* codeEdit() const { return code_; }
    QLineEdit* accountEdit() const { return account_; }
    QLabel* accountLabel() const { return accountLabel_; }
    QPushButton* registerButton() const { return register_; }
    bool waiting() const noexcept { return wait_.waiting(); }
    const std::shared_ptr<RegProc>& proc() const noexcept { return proc_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class RegProc;

    void onRegister();
    void onRegistered(const Ipc::Register& cmd);
    void reportError(const QString& text);

    QLineEdit* code_;
    QLineEdit* account_;
    QLabel* accountLabel_;
    QPushButton* register_;
    std::string email_;
    std::shared_ptr<RegProc> proc_;
    RegistrationWait wait_;
    bool initialised_ = false;
};

// The dialog's request; its reply and failure run on the GUI thread. The back pointer
// is cleared when the dialog detaches or goes, so a late reply touches nothing.
class RegisterSvcDlg::RegProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    explicit RegProc(RegisterSvcDlg* dialog) : dialog(dialog) {}
    ~RegProc() override = default;

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::Register& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    RegisterSvcDlg* dialog;
};
