/*
 * Takes a registration code from the user and has the service enrol with it. onRegister() checks
 * the input, enters the waiting state and sends the command; the answer comes back through the
 * RegProc to onRegistered(), which closes the dialog, opens the account field or reports the
 * failure. After the last two the waiting state ends and the user can press the button again, with
 * the same RegProc.
 */
#include "preview/app/registration/RegisterSvcDlg.h"

#include "preview/app/registration/RegistrationBox.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/foundation/Platform.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <boost/filesystem/operations.hpp>

RegisterSvcDlg::RegisterSvcDlg(const std::string& accountName, QWidget* parent)
    : RegistrationDialog(parent, RegProc::ERROR_LOG), code_(new QLineEdit), account_(new QLineEdit(fromUtf8(accountName))),
      accountLabel_(new QLabel(tr("Account code:"))), register_(new QPushButton(tr("Register")))
{
    setObjectName(QStringLiteral("dialog294"));
    setWindowTitle(tr("Vellomar Service Registration"));
    code_->setObjectName(QStringLiteral("edit1159"));
    account_->setObjectName(QStringLiteral("edit1160"));
    accountLabel_->setObjectName(QStringLiteral("label1546"));
    register_->setObjectName(QStringLiteral("button1"));
    // Only when the operator asks for the account code.
    account_->setReadOnly(true);
    account_->hide();
    accountLabel_->hide();

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(tr("Registration code:"), code_);
    form->addRow(accountLabel_, account_);
    layout->addLayout(form);
    addButtonRow(*this, *layout, register_);
    connect(register_, &QPushButton::clicked, this, &RegisterSvcDlg::onRegister);
}

RegisterSvcDlg::~RegisterSvcDlg() = default;

// Null until the first request is made.
std::shared_ptr<RegisterSvcDlg::RegProc> RegisterSvcDlg::proc() const
{
    // Only this dialog's own processor is ever attached.
    return std::static_pointer_cast<RegProc>(proc_);
}

QString RegisterSvcDlg::regCode() const
{
    return code_->text();
}

void RegisterSvcDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; without the flag each showing would add the host to
    // the caption again.
    if (initialised_)
        return;
    initialised_ = true;
    logRegistrationLine(LogPriority::Info, "Showing svc registration dialog ");
    setWindowTitle(withServiceHost(windowTitle()));
    // Measured after the host is added, so that the longer caption fits.
    fitCaption(*this);
    code_->setToolTip(tr("Registration code provided by Ostrel customer service"));
    account_->setToolTip(tr("Your Ostrel account code"));
}

void RegisterSvcDlg::onRegister()
{
    logRegistrationLine(LogPriority::Info, "Sending register svc request.");
    const QString code = code_->text();
    if (code.isEmpty()) {
        registrationBox(this, QString::fromLatin1(EMPTY_CODE), qtmfc::PromptIcon::Warning);
        code_->setFocus();
        return;
    }
    // Given an error code, is_directory() does not throw; a folder that is absent or cannot be
    // examined counts as no, and the question is skipped.
    boost::system::error_code ignored;
    if (boost::filesystem::is_directory(Platform::inst().vellomarSystemConfigDir() / OPSDESK_FOLDER, ignored) &&
        registrationBox(this, QString::fromLatin1(OPSDESK_QUESTION), qtmfc::PromptIcon::Warning,
                        qtmfc::PromptButtons::YesNo) != qtmfc::IDYES)
        return;
    // Disables the dialog before the command leaves, so a second press cannot send another while
    // this one is out.
    wait_.begin(true);
    if (!proc_)
        proc_ = std::make_shared<RegProc>(this);
    // The account code goes along even while its field is hidden: it is then the text given to the
    // constructor. The invalid id means that the request names no configuration node.
    Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::Register>(
        proc_, toUtf8(code), Ipc::Register::SVC, toUtf8(account_->text()), std::string(),
        Cfg::Id(Cfg::Id::INVALID_ID, false)));
}

void RegisterSvcDlg::onRegistered(const Ipc::Register& cmd)
{
    // The service answers a service enrolment that went well with an empty message (and
    // ok false): its ok speaks of user registrations only.
    if (cmd.respOK() || cmd.respErrMsg().empty()) {
        if (g_LogVerbose)
            logRegistrationLine(LogPriority::Trace, "Service registered successfully");
        email_ = cmd.email();
        wait_.end();
        registrationBox(this, tr("Service registration successful."), qtmfc::PromptIcon::Information);
        logRegistrationLine(LogPriority::Info, "Svc registration dialog closing OK.");
        done(qtmfc::IDOK);
        return;
    }
    // On the first such refusal the hidden, read-only field is opened and no box appears. If the
    // service answers the same way again, the field is already open, so the failure is shown as an
    // error.
    if (cmd.tryAgainWithAccount() && (account_->isHidden() || account_->isReadOnly())) {
        accountLabel_->show();
        account_->show();
        account_->setReadOnly(false);
        account_->setFocus();
    } else {
        registrationBox(this, QStringLiteral("Service registration failed.\n\n") + fromUtf8(cmd.respErrMsg()),
                        qtmfc::PromptIcon::Error);
    }
    wait_.end();
}
