#pragma once

#include "preview/app/registration/RegistrationDialog.h"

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
class RegisterSvcDlg : public RegistrationDialog {
    Q_OBJECT
public:
    class RegProc;

    static constexpr const char* EMPTY_CODE = "Please enter valid registration code.";
    static constexpr const char* OPSDESK_FOLDER = "OpsDesk";
    static constexpr const char* OPSDESK_QUESTION =
        "OpsDesk's Live or Test configuration\nwill become invalid after service registration here!\n"
        "Please adjust any service configuration in OpsDesk instead.\nAre you certain you wish to register the service?";

    RegisterSvcDlg(const std::string& accountName, QWidget* parent);
    ~RegisterSvcDlg() override;

    QString regCode() const;
    // The operator's e-mail for the node (UTF-8); empty until registered.
    const std::string& email() const noexcept { return email_; }

    QLineEdit* codeEdit() const { return code_; }
    QLineEdit* accountEdit() const { return account_; }
    QLabel* accountLabel() const { return accountLabel_; }
    QPushButton* registerButton() const { return register_; }
    std::shared_ptr<RegProc> proc() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onRegister();
    void onRegistered(const Ipc::Register& cmd) override;

    QLineEdit* code_;
    QLineEdit* account_;
    QLabel* accountLabel_;
    QPushButton* register_;
    std::string email_;
    bool initialised_ = false;
};

// The dialog's request: the registration alone.
class RegisterSvcDlg::RegProc : public RegistrationDialogProc {
public:
    static constexpr const char* ERROR_LOG = "Svc registrartion dialog reporting error. ";

    explicit RegProc(RegisterSvcDlg* dialog) : RegistrationDialogProc(dialog, ERROR_LOG) {}
};
