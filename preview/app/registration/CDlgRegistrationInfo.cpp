/*
 * Runs the registration as a chain of service requests, each sent from the handler of the answer
 * before it. The first showing starts initDialog, which gets the App part from the program or the
 * service; checkApp then asks for the Reg part, and onRegPart fills in the form. The button sends
 * the registration itself, whose answer arrives in onRegistered. The processor carries the answers
 * back and keeps the App part between the steps, and it drops App and Reg answers when it has no
 * dialog.
 */
#include "preview/app/registration/CDlgRegistrationInfo.h"

#include "preview/app/CfgApp.h"
#include "preview/app/registration/RegistrationBox.h"
#include "preview/config/CfgIdDisplay.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/foundation/Log.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Bit positions for test(), counted from zero, not masks: a value of 6 has both set, a value of 2
// only the first.
constexpr std::size_t USER_REGISTRATION_BIT = 1;
constexpr std::size_t REGISTRATION_CODE_BIT = 2;

} // namespace

CDlgRegistrationInfo::CDlgRegistrationInfo(Cfg::Id node, const std::string& email, const QString& regCode,
                                           QWidget* parent)
    : RegistrationDialog(parent, RegProc::ERROR_LOG), node_(std::move(node)), email_(new QLineEdit(fromUtf8(email))), code_(new QLineEdit(regCode)),
      codeLabel_(new QLabel(tr("Registration code:"))), account_(new QLineEdit), nodeText_(new QLineEdit),
      register_(new QPushButton(tr("Register User")))
{
    setObjectName(QStringLiteral("dialog2084"));
    setWindowTitle(tr("Registration"));
    email_->setObjectName(QStringLiteral("edit1331"));
    code_->setObjectName(QStringLiteral("edit1159"));
    codeLabel_->setObjectName(QStringLiteral("label1545"));
    account_->setObjectName(QStringLiteral("edit1160"));
    nodeText_->setObjectName(QStringLiteral("edit1293"));
    register_->setObjectName(QStringLiteral("button1141"));
    makeReadOnly(*account_);
    makeReadOnly(*nodeText_);
    nodeText_->setAlignment(Qt::AlignCenter);
    fitEmailEdit(*email_);

    // The edits and the label were made without a parent; joining this layout hands them to the
    // dialog, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nodeText_);
    auto* form = new QFormLayout;
    form->addRow(tr("Your email:"), email_);
    form->addRow(codeLabel_, code_);
    form->addRow(tr("Account code:"), account_);
    layout->addLayout(form);
    addButtonRow(*this, *layout, register_);
    connect(register_, &QPushButton::clicked, this, &CDlgRegistrationInfo::onRegisterUser);
}

CDlgRegistrationInfo::~CDlgRegistrationInfo() = default;

bool CDlgRegistrationInfo::validEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at >= 0 && email.indexOf(QLatin1Char('.'), at + 1) > at;
}

void CDlgRegistrationInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the checks with the service must start only once.
    if (initialised_)
        return;
    initialised_ = true;
    // From the dialog's own loop, so that an error at once can still close it.
    QTimer::singleShot(0, this, &CDlgRegistrationInfo::initDialog);
}

void CDlgRegistrationInfo::initDialog()
{
    setWindowTitle(withServiceHost(windowTitle()));
    fitCaption(*this);
    email_->setToolTip(
        tr("This email address assists Ostrel with identifying the user registering the Vellomar Lettrove"));
    code_->setToolTip(tr("Registration code provided by Ostrel customer service"));
    account_->setToolTip(tr("Your Ostrel account code"));
    wait_.begin(false);
    // The processor must exist before either path below, as both send proc_ with their request.
    RegProc& proc = procForRequest();
    // For the program's own node the App part is already at hand, so the first request is skipped.
    if (node_ == Proxies::inst().cfgId() && g_cfgApp) {
        // Borrowed, not owned: g_cfgApp must keep this object until onRegPart has read it.
        proc.appInUse = g_cfgApp.get();
        checkApp(*g_cfgApp);
        return;
    }
    Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::GetAppCfg>(proc_, node_, Ipc::Inherited::Include));
}

std::shared_ptr<CDlgRegistrationInfo::RegProc> CDlgRegistrationInfo::proc() const
{
    // Only this dialog's own processor is ever attached.
    return std::static_pointer_cast<RegProc>(proc_);
}

CDlgRegistrationInfo::RegProc& CDlgRegistrationInfo::procForRequest()
{
    // A processor already held is reused, and with it the App part that onRegPart needs later.
    if (!proc_)
        proc_ = std::make_shared<RegProc>(this);
    return *proc();
}

void CDlgRegistrationInfo::checkApp(const Cfg::App& app)
{
    // With this bit off the sequence ends here, and the Reg part is never requested.
    if (!app.field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(USER_REGISTRATION_BIT))
        return reportError(QString::fromLatin1(DISABLED));
    Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::GetRegCfg>(proc_, node_, Ipc::Inherited::Include));
}

void CDlgRegistrationInfo::onRegPart(const Ipc::GetRegCfg& cmd)
{
    // The request was for one node, so an answer with no id or with several is an error.
    if (cmd.ids().size() != 1)
        return reportError(QStringLiteral("Registration fail 1"));
    // Declared outside the try block because the part is still needed after parsing.
    std::unique_ptr<Cfg::Reg> reg;
    try {
        reg = std::make_unique<Cfg::Reg>(json::Value(cmd.part()), false);
    } catch (const std::exception& e) {
        return reportError(QStringLiteral("Registration fail 1. ") + fromUtf8(e.what()));
    }
    const std::string& email = reg->field<Cfg::RegFieldIdxs::EMAIL>().value.value;
    // A node marked registered but without an email gets no question and goes straight to the
    // form.
    if (reg->isRegistered() && !email.empty()) {
        // The registered address replaces the one given to the constructor, so it is ready to edit
        // if the user goes on.
        email_->setText(fromUtf8(email));
        const QString question = QStringLiteral("\"") + fromUtf8(vlconfig::FormatCfgIdForDisplay(cmd.ids().front(), 0)) +
                                 QStringLiteral("\" is already registered with email \"") + fromUtf8(email) +
                                 QStringLiteral("\".\nDo you want to change the registration?");
        if (registrationBox(this, question, qtmfc::PromptIcon::Question, qtmfc::PromptButtons::OkCancel, false,
                            tr("User Registration")) != qtmfc::IDOK) {
            done(qtmfc::IDCANCEL);
            detachProc();
            // The declined path leaves before wait_.end(), so the form is not opened for input on
            // its way out.
            return;
        }
    }
    wait_.end();
    nodeText_->setText(fromUtf8(vlconfig::FormatCfgIdForDisplay(node_, 0)));
    account_->setText(fromUtf8(node_.accountName()));
    // Without a processor or an App part the code row stays hidden.
    const Cfg::App* app = proc_ ? proc()->appInUse : nullptr;
    const bool codeShown = app && app->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(REGISTRATION_CODE_BIT);
    code_->setVisible(codeShown);
    codeLabel_->setVisible(codeShown);
    // Shown before the answer: without the code's row it leaves no gap.
    layout()->activate();
    adjustSize();
    logRegistrationLine(LogPriority::Info, "Showing registration dialog for " + node_.str());
}

void CDlgRegistrationInfo::onRegisterUser()
{
    logRegistrationLine(LogPriority::Info, "UI register request for " + node_.str());
    const QString email = email_->text();
    // Checked before the wait begins, so a rejected address sends nothing and leaves the user in
    // the email field.
    if (!validEmail(email)) {
        registrationBox(this, QString::fromLatin1(INVALID_EMAIL), qtmfc::PromptIcon::Warning);
        email_->setFocus();
        return;
    }
    wait_.begin(true);
    // Called only to make sure that proc_ is set for the command below; the returned reference is
    // not needed.
    procForRequest();
    // The code is sent even while its row is hidden; it is then the text the constructor was
    // given.
    Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::Register>(
        proc_, toUtf8(code_->text()), Ipc::Register::USER, std::string(), toUtf8(email), node_));
}

void CDlgRegistrationInfo::onRegistered(const Ipc::Register& cmd)
{
    // Success ends the wait, reports and closes with IDOK. A failure leaves the dialog open with
    // its input, so the user can correct it and try again.
    if (cmd.respOK()) {
        if (g_LogVerbose)
            logRegistrationLine(LogPriority::Trace, "User " + node_.str() + " registered successfully");
        wait_.end();
        registrationBox(this, tr("Registration successful."), qtmfc::PromptIcon::Information);
        logRegistrationLine(LogPriority::Info, "Registration dialog closing OK.");
        done(qtmfc::IDOK);
        return;
    }
    registrationBox(this, QStringLiteral("User registration failed.\n\n") + fromUtf8(cmd.respErrMsg()),
                    qtmfc::PromptIcon::Error);
    // Ended only after the box has returned, so the wait lasts as long as the error message is
    // open.
    wait_.end();
}

CDlgRegistrationInfo::RegProc::RegProc(CDlgRegistrationInfo* dialog) : RegistrationDialogProc(dialog, ERROR_LOG) {}

// Defined here, where Cfg::App is a complete type, since the header only forward-declares what the
// unique_ptr has to delete.
CDlgRegistrationInfo::RegProc::~RegProc() = default;

CDlgRegistrationInfo* CDlgRegistrationInfo::RegProc::owner() const
{
    // The cast holds because the constructor accepts no other kind of dialog; a null pointer stays
    // null, and the visit methods test for it.
    return static_cast<CDlgRegistrationInfo*>(dialog);
}

void CDlgRegistrationInfo::RegProc::visit(Ipc::GetAppCfg& cmd)
{
    CDlgRegistrationInfo* const dlg = owner();
    // An answer that arrives when no dialog is attached is dropped.
    if (!dlg)
        return;
    if (cmd.ids().size() != 1)
        return dlg->reportError(QStringLiteral("Registration fail 2"));
    try {
        // Kept in the processor because the part is read again after this call, when the Reg
        // answer decides on the code row.
        app = std::make_unique<Cfg::App>(json::Value(cmd.part()), false);
    } catch (const std::exception& e) {
        return dlg->reportError(QStringLiteral("Registration fail 2. ") + fromUtf8(e.what()));
    }
    // Set before checkApp sends the next request, whose answer leads to the code that reads it.
    appInUse = app.get();
    dlg->checkApp(*app);
}

void CDlgRegistrationInfo::RegProc::visit(Ipc::GetRegCfg& cmd)
{
    if (CDlgRegistrationInfo* const dlg = owner())
        dlg->onRegPart(cmd);
}
