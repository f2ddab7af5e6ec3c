#include "preview/app/StartUp.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLCmdInfo.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/CfgApp.h"
#include "preview/app/StopSignal.h"
#include "preview/app/UnattendedPrompts.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/shell/ShellShutdown.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "outside/libVLMeta/procs/Proxies.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#include <exception>
#include <memory>

bool isInteractiveSession()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

namespace {

void logStart(int argc, char** argv)
{
    Log::Lock lock(LogPriority::Info);
    std::ostream& line = lock.logStreamLine();
    if (argc <= 1) {
        line << "Starting with no args" << std::endl;
        return;
    }
    line << "Starting with args:";
    for (int i = 1; i < argc; ++i)
        line << ' ' << argv[i];
    line << std::endl;
}

// The window's place and state between runs, in a per-user settings file.
void restoreWindowState(CMainMDIFrame& frame)
{
    QSettings settings(QStringLiteral("Vellomar"), QStringLiteral("VLPreview"));
    frame.restoreState(settings.value(QStringLiteral("windowState")).toByteArray());
}

void saveWindowState(const QWidget* window)
{
    // The window is gone when the program ended by a quit that destroyed it.
    if (const auto* frame = qobject_cast<const QMainWindow*>(window)) {
        QSettings settings(QStringLiteral("Vellomar"), QStringLiteral("VLPreview"));
        settings.setValue(QStringLiteral("windowState"), frame->saveState());
    }
}

} // namespace

int runPreview(int argc, char** argv, CVLPreviewApp::Templates (*templates)())
{
    // The log goes to the user's own folder; one that cannot be made ends the process.
    Log::setLogName("VLPreview");
    Platform::inst().changeLogDir(Platform::inst().vellomarUserConfigDir() / "log");

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(CVLPreviewApp::APP_NAME));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(CVLPreviewApp::ICON)));
    // The desktop entry installed beside the program, so that a desktop shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vlpreview"));
    logStart(argc, argv);

    std::unique_ptr<CVLPreviewApp> app;
    CVLCmdInfo cmdInfo;
    try {
        if (!GuiDispatchWnd::inst()) {
            if (g_LogVerbose) {
                Log::Lock lock(LogPriority::Trace);
                lock.logStreamLine() << "Failed to create dispatch window" << std::endl;
            }
            return 1;
        }
        app = std::make_unique<CVLPreviewApp>(templates ? templates() : CVLPreviewApp::plainTemplates());
        if (!isInteractiveSession())
            app->setPrompts(std::make_unique<UnattendedPrompts>());
        cmdInfo.parse(std::vector<std::string>(argv + 1, argv + argc));
        app->setCfgIdArg(cmdInfo.cfgId);
        Proxies::inst().init(cmdInfo.cfgId, std::string());
        CMainMDIFrame& frame = app->mainFrame();
        restoreWindowState(frame);
        // Disabled until the start-up procedure has found the configuration or given up;
        // the start completes (exit code 0) only when it found it.
        frame.setEnabled(false);
        frame.setNoUserCfg(true);
        // Without a window manager a maximised state alone leaves the window at its small
        // default size: it gets the screen's working area first.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            frame.setGeometry(screen->availableGeometry());
        frame.showMaximized();
        app->startUp().run([&app, &cmdInfo] {
            app->onInitCfgDone(Proxies::inst().cfgId(), g_cfgApp != nullptr, cmdInfo);
        });
    } catch (const std::exception& e) {
        {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Failed to initialize the application instance. " << e.what() << std::endl;
        }
        if (isInteractiveSession())
            QMessageBox::critical(nullptr, QString::fromLatin1(CVLPreviewApp::APP_NAME),
                                  QStringLiteral("Failed to initialize the application instance!\nCheck the log for "
                                                 "more information and make sure the configuration is correct.\n"
                                                 "Additional error information:\n") +
                                      QString::fromUtf8(e.what()));
        return 1;
    }

    QObject::connect(&qtApp, &QApplication::aboutToQuit, [&] { saveWindowState(app->mainWindow()); });
    // A stop request ends the program as closing its window does, with the exit code
    // the start reached, and also from inside a dialog.
    const StopSignal stop([&] {
        Log::Lock(LogPriority::Info).logStreamLine() << "Stop requested by a signal" << std::endl;
        if (QWidget* window = app->mainWindow())
            window->close();
        QCoreApplication::exit(0);
    });
    const int code = app->exec();
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Shutting down..." << std::endl;
    }
    shutDownShell(*app);
    g_cfgApp.reset();
    app.reset();
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "Stopped. Exit code " << code << std::endl;
    return code;
}
