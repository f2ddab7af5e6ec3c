/*
 * Asks the service for a registration code and puts it on the clipboard. A press of the button
 * leads to generate(), whose progress dialog sends the command when it shows and, when it closes,
 * moves the code from the Proc into the code field; the next press copies that text. The Proc is
 * shared with the command, so it can outlive the window; its mutex guards the progress handle and
 * the code between the threads.
 */
#include "preview/app/registration/NewRegCodeDlg.h"

#include "preview/app/registration/RegistrationBox.h"
#include "preview/config/CfgIdDisplay.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/RegistrationCmds.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewRegCodeDlg::NewRegCodeDlg(Cfg::Id node, QWidget* parent)
    : QDialog(parent), node_(std::move(node)),
      heading_(new QLabel(QStringLiteral("Code for ") + fromUtf8(vlconfig::FormatCfgIdForDisplay(node_, 0)) +
                          QStringLiteral(":"))),
      code_(new QLineEdit), email_(new QLineEdit), ok_(new QPushButton(tr("Create Code")))
{
    setObjectName(QStringLiteral("dialog285"));
    setWindowTitle(tr("Service Registration Code Request"));
    heading_->setObjectName(QStringLiteral("static1567"));
    code_->setObjectName(QStringLiteral("edit1293"));
    email_->setObjectName(QStringLiteral("edit1134"));
    ok_->setObjectName(QStringLiteral("button1"));
    makeReadOnly(*code_);
    fitCaption(*this);
    fitEmailEdit(*email_);

    // The widgets are created without a parent; the layout installed on the dialog gives them one,
    // and with it an owner.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(code_);
    auto* form = new QFormLayout;
    form->addRow(tr("Service Registration Email:"), email_);
    layout->addLayout(form);
    addButtonRow(*this, *layout, ok_);
    connect(ok_, &QPushButton::clicked, this, &NewRegCodeDlg::onOk);
}

NewRegCodeDlg::~NewRegCodeDlg()
{
    releaseProc();
}

int NewRegCodeDlg::DoModal()
{
    return exec();
}

// Detaches before letting go, since a command still out may hold the Proc: its late answer then
// finds no progress handle and returns.
void NewRegCodeDlg::releaseProc()
{
    if (proc_)
        proc_->detach();
    proc_.reset();
}

void NewRegCodeDlg::onOk()
{
    if (code_->text().isEmpty())
        return generate();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        registrationBox(this, QString::fromLatin1(NO_CLIPBOARD), qtmfc::PromptIcon::Error);
        return;
    }
    clipboard->setText(code_->text());
    done(qtmfc::IDOK);
}

void NewRegCodeDlg::generate()
{
    ProgressDlgAsync* progress = ProgressDlgAsync::create(QString::fromLatin1(PROGRESS_TITLE), this, QString());
    // An earlier request must be detached before proc_ is replaced; afterwards nothing here could
    // reach it.
    releaseProc();
    const ProgressHandle handle = progress->handle();
    proc_ = std::make_shared<Proc>(handle);
    // onShow works on copies, so it depends neither on proc_ nor on the e-mail field staying as
    // they are.
    const std::shared_ptr<Proc> proc = proc_;
    const Cfg::Id node = node_;
    const std::string email = toUtf8(email_->text());
    progress->onShow = [handle, proc, node, email] {
        handle->setProgress(33, SENDING, true);
        Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::GenRegCode>(proc, node, email));
    };
    // On the GUI thread, while this dialog waits in the progress dialog's loop.
    progress->onClose = [this, proc] {
        // 0 means no code, so after an error or a cancel the field stays empty and the next press
        // of the button asks again.
        if (const std::int64_t code = proc->takeCode())
            code_->setText(QString::number(code));
    };
    progress->doModal();
    ok_->setText(tr("Copy to Clipboard"));
}

void NewRegCodeDlg::Proc::visit(Ipc::GenRegCode& cmd)
{
    // fail() takes the mutex itself, and std::mutex is not recursive, so this branch must come
    // before the lock.
    if (!cmd.ok())
        return fail(cmd.err());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!progress_)
        return;
    // A code the user cancelled the wait for is not shown.
    if (!progress_->cancelled())
        code_ = cmd.code();
    progress_->close();
    progress_.reset();
}

bool NewRegCodeDlg::Proc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    cmd.reset();
    fail(error);
    return false;
}

void NewRegCodeDlg::Proc::fail(const std::string& text)
{
    logRegistrationLine(LogPriority::Error, FAILED + text);
    std::lock_guard<std::mutex> lock(mutex_);
    // No handle means the request was detached or already answered; the text is then only logged.
    if (!progress_)
        return;
    progress_->setProgress(100, text, false);
    progress_->finish();
    progress_.reset();
}

std::int64_t NewRegCodeDlg::Proc::takeCode()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(code_, 0);
}

void NewRegCodeDlg::Proc::detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.reset();
    code_ = 0;
}

bool NewRegCodeDlg::Proc::attached() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_ != nullptr;
}
