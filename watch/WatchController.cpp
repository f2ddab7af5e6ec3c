/*
 * Runs the check on a timer and turns the texts given to showBalloon into tray icon, tip and
 * balloon. lastText_ doubles as the record that the icon is shown, so showBalloon and
 * removeTrayIcon change it together with the tray. The constructor wires the handlers, start
 * begins the checks, and finish belongs after the event loop.
 */
#include "watch/WatchController.h"

#include "watch/TrayI.h"
#include "watch/TrayTip.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>

WatchController::WatchController(std::chrono::milliseconds period, Check check, std::unique_ptr<TrayI> tray,
                                 GuiCommand gui)
    : check_(std::move(check)), tray_(std::move(tray)), gui_(std::move(gui))
{
    timer_.setInterval(period);
    connect(&timer_, &QTimer::timeout, this, &WatchController::runCheck);
    tray_->setHandlers({[this] { openGui(); }, [this] { exitCommand(); }});
}

WatchController::~WatchController() = default;

void WatchController::start()
{
    // The timer first fires after a whole period, so this extra call brings the first check
    // forward.
    QTimer::singleShot(0, this, &WatchController::runCheck);
    timer_.start();
}

void WatchController::runCheck()
{
    if (check_)
        check_(*this);
}

void WatchController::showBalloon(const QString& text)
{
    if (text == lastText_)
        return;
    if (!tray_->available()) {
        if (text != lastUnshownText_) {
            Log::Lock lock(LogPriority::Warning);
            lock.logStreamLine() << "No system tray: " << text.toStdString() << std::endl;
            lastUnshownText_ = text;
        }
        // lastText_ stays as it was, so the same text is tried again at the next call.
        return;
    }
    lastUnshownText_.clear();
    const QString tip = trayTip(text);
    if (lastText_.isEmpty())
        tray_->showIcon(tip);
    else
        tray_->setTip(tip);
    tray_->showBalloon(QString::fromLatin1(BALLOON_TITLE), text);
    lastText_ = text;
}

void WatchController::removeTrayIcon()
{
    lastUnshownText_.clear();
    if (lastText_.isEmpty())
        return;
    tray_->removeIcon();
    lastText_.clear();
}

void WatchController::openGui() { startGui(gui_); }

void WatchController::exitCommand()
{
    removeTrayIcon();
    // Queued, so the handler that called returns before the loop is told to quit.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

int WatchController::finish(int loopCode)
{
    timer_.stop();
    // A loop code of 0 keeps the value from setExitCode.
    if (loopCode != 0)
        exitCode_ = loopCode;
    Proxies::inst().reset(false);
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "Stopped. Exit code " << exitCode_ << std::endl;
    return exitCode_;
}
