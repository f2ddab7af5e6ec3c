/*
 * Brings the program up, runs the Qt event loop and takes it down again. The log folder and
 * QApplication come first, since what follows logs or needs Qt. The command line then decides the
 * desktop command, the check's period and the configuration id, from which the controller is
 * built. Once the loop is left, the watcher is released, the dispatcher shut down and the
 * controller finished, whose result is the exit code.
 */
#include "watch/WatchMain.h"

#include "watch/CVLWatchApp.h"
#include "watch/CmdInfo.h"
#include "watch/GuiStarter.h"
#include "watch/QtTray.h"
#include "watch/WatchController.h"

#include "platform/event/GlobalEventWatcher.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void logStart(int argc, char** argv)
{
    Log::Lock lock(LogPriority::Info);
    std::ostream& line = lock.logStreamLine();
    line << "Starting with " << (argc <= 1 ? "no args" : "args:");
    for (int i = 1; i < argc; ++i)
        line << ' ' << argv[i];
    line << std::endl;
}

void logWarning(const std::string& text)
{
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << text << std::endl;
}

// Another program closes every VLWatch of every user through this event; without it
// VLWatch runs on. The watcher asks the GUI thread to leave its loop.
std::unique_ptr<platform::GlobalEventWatcher> watchShutdownEvent()
{
    try {
        return std::make_unique<platform::GlobalEventWatcher>(
            platform::GlobalEvent("Global\\ShutdownVLWatch"),
            [] {
                Log::Lock lock(LogPriority::Info);
                lock.logStreamLine() << "Shutdown event set" << std::endl;
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                                          Qt::QueuedConnection);
            },
            logWarning);
    } catch (const std::exception& e) {
        // A failure to make the event or its watcher ends here; runWatch's later reset() accepts
        // the null pointer.
        logWarning(std::string("No shutdown event: ") + e.what());
        return nullptr;
    }
}

} // namespace

int runWatch(int argc, char** argv)
{
    // The log goes to the user's own folder; one that cannot be made ends the process.
    Log::setLogName("VLWatch");
    Platform::inst().changeLogDir(Platform::inst().vellomarUserConfigDir() / "log");

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VL Watch"));
    QApplication::setQuitOnLastWindowClosed(false);
    logStart(argc, argv);

    GuiDispatchWnd::setPolicy(GuiDispatchWnd::Policy::LogOnly);
    GuiDispatchWnd::inst();

    CmdInfo cmdInfo;
    cmdInfo.parse(std::vector<std::string>(argv + 1, argv + argc));
    GuiCommand gui = GuiCommand::make(cmdInfo.guiProgram(), std::getenv("VL_RUN_DESKTOP_PROGRAM"),
                                      Platform::inst().exeDir(), cmdInfo.cfgId());

    // Zero stands for a missing or invalid option and selects the default of 600000 ms.
    const std::chrono::milliseconds period =
        cmdInfo.checkInterval().count() > 0 ? cmdInfo.checkInterval() : WatchController::CHECK_PERIOD;
    // Declared after qtApp and so destroyed before it, as the tray's menu and icon need a living
    // QApplication.
    WatchController controller(period, CVLWatchApp::checkCallable(CVLWatchApp::create(cmdInfo.cfgId())),
                               std::make_unique<QtTray>(), std::move(gui));
    controller.start();
    std::unique_ptr<platform::GlobalEventWatcher> shutdownWatcher = watchShutdownEvent();
    const int loopCode = QApplication::exec();
    // Released while the QCoreApplication instance its callback posts to still exists.
    shutdownWatcher.reset();
    GuiDispatchWnd::inst()->shutDown();
    return controller.finish(loopCode);
}
