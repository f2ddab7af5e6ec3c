#include "preview/qtmfc/AppBase.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QThread>

#include <stdexcept>
#include <utility>

namespace qtmfc {
namespace {

std::atomic<AppBase*> theApp{nullptr};

} // namespace

AppBase::AppBase() : prompts_(std::make_unique<QtPrompts>()), fileDialogs_(std::make_unique<QtFileDialogs>())
{
    AppBase* expected = nullptr;
    if (!theApp.compare_exchange_strong(expected, this))
        throw std::logic_error("The application object exists already");
}

AppBase::~AppBase()
{
    deleteProgressDlgs();
    theApp.store(nullptr);
}

AppBase* AppBase::inst() noexcept { return theApp.load(); }

void AppBase::quit(int code)
{
    setExitCode(code);
    ++quits_;
    if (mainWindow_) {
        mainWindow_->close();
        mainWindow_->deleteLater();
    }
    leaveLoop();
}

void AppBase::leaveLoop()
{
    // Asked outside any event loop (before exec, or by a caller that pumps by hand), the
    // quit waits for exec; ending a loop that does not run would make every later loop,
    // modal dialogs included, end at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        quitPending_ = true;
}

void AppBase::requestQuit(int code, const Prompt& box)
{
    if (AppBase* app = inst())
        app->setExitCode(code);
    QCoreApplication* loop = QCoreApplication::instance();
    if (!loop)
        return;
    QMetaObject::invokeMethod(
        loop,
        [code, box] {
            AppBase* app = inst();
            if (!app)
                return;
            if (!box.text.isEmpty())
                app->prompts().show(box);
            app->quit(code);
        },
        Qt::QueuedConnection);
}

int AppBase::exec()
{
    if (std::exchange(quitPending_, false))
        return exitCode();
    const int code = QApplication::exec();
    return code == 0 ? exitCode() : code;
}

bool AppBase::pumpMessages()
{
    const unsigned before = quits_.load();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (quits_.load() != before) {
        // The quit was consumed here; ask again so the program's own loop ends too.
        setExitCode(EXIT_QUIT_WHILE_PUMPING);
        leaveLoop();
        return false;
    }
    runIdlePass();
    return true;
}

void AppBase::addIdleHandler(std::function<void()> handler) { idleHandlers_.push_back(std::move(handler)); }

void AppBase::runIdlePass()
{
    // A handler may add another; run those from the next pass on.
    const std::size_t count = idleHandlers_.size();
    for (std::size_t i = 0; i < count; ++i)
        idleHandlers_[i]();
}

void AppBase::parkClosedProgressDlg(QDialog* dialog)
{
    progressDlgs_.erase(dialog);
    if (lastClosed_.get() == dialog)
        return;
    lastClosed_.reset(dialog);
}

void AppBase::deleteProgressDlgs()
{
    auto dialogs = std::move(progressDlgs_);
    progressDlgs_.clear();
    for (QDialog* dialog : dialogs)
        delete dialog;
    lastClosed_.reset();
}

} // namespace qtmfc
