#pragma once

#include "preview/app/registration/RegistrationDialog.h"
#include "servicelib/cfg/CfgId.h"

#include <QString>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Cfg {
class App;
} // namespace Cfg

// Registers one user node with the operator through the service: an e-mail and, where
// the node's App part asks for it, a registration code. On opening it checks with the
// service that the node may register and whether it already is; until the answer it
// waits disabled. DoModal: IDOK once registered, IDCANCEL when the user or an error
// closed it. GUI thread only.
class CDlgRegistrationInfo : public RegistrationDialog {
    Q_OBJECT
public:
    class RegProc;

    static constexpr const char* INVALID_EMAIL = "Please enter valid user email.";
    static constexpr const char* DISABLED = "Registrations disabled.\nPlease contact customer service for more information";

    CDlgRegistrationInfo(Cfg::Id node, const std::string& email, const QString& regCode, QWidget* parent);
    ~CDlgRegistrationInfo() override;

    // Non-empty, an at sign, and a full stop somewhere after it.
    static bool validEmail(const QString& email);

    QLineEdit* emailEdit() const { return email_; }
    QLineEdit* codeEdit() const { return code_; }
    QLabel* codeLabel() const { return codeLabel_; }
    QLineEdit* accountEdit() const { return account_; }
    QLineEdit* nodeEdit() const { return nodeText_; }
    QPushButton* registerButton() const { return register_; }
    std::shared_ptr<RegProc> proc() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class RegProc;

    void initDialog();
    RegProc& procForRequest();
    void checkApp(const Cfg::App& app);
    void onRegPart(const Ipc::GetRegCfg& cmd);
    void onRegistered(const Ipc::Register& cmd) override;
    void onRegisterUser();

    Cfg::Id node_;
    QLineEdit* email_;
    QLineEdit* code_;
    QLabel* codeLabel_;
    QLineEdit* account_;
    QLineEdit* nodeText_;
    QPushButton* register_;
    bool initialised_ = false;
};

// The dialog's conversation with the service: beside the registration, the node's App
// and Reg parts.
class CDlgRegistrationInfo::RegProc : public RegistrationDialogProc {
public:
    static constexpr const char* ERROR_LOG = "Registrartion dialog reporting error. ";

    explicit RegProc(CDlgRegistrationInfo* dialog);
    ~RegProc() override;

    using RegistrationDialogProc::visit;
    void visit(Ipc::GetRegCfg& cmd) override;
    void visit(Ipc::GetAppCfg& cmd) override;

    // The App part received for the node; the one in use is it or the program's own.
    std::unique_ptr<Cfg::App> app;
    const Cfg::App* appInUse = nullptr;

private:
    CDlgRegistrationInfo* owner() const;
};
