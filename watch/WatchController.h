#pragma once

#include "watch/GuiStarter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class TrayI;

// VLWatch's window-less main object on the GUI thread: runs the mailing check when
// the event loop starts and then every period, keeps the tray icon and its last
// balloon text, opens the desktop program and holds the exit code.
class WatchController : public QObject {
    Q_OBJECT
public:
    using Check = std::function<void(WatchController&)>;

    static constexpr std::chrono::milliseconds CHECK_PERIOD{600000};
    static constexpr const char* BALLOON_TITLE = "Lettrove VL Watch";

    WatchController(std::chrono::milliseconds period, Check check, std::unique_ptr<TrayI> tray, GuiCommand gui);
    ~WatchController() override;

    // The first check runs once the event loop runs, then one every period.
    void start();

    // A warning balloon with the text; nothing when it is the text shown last. Without
    // a notification area the text is logged once and the next balloon looks again.
    void showBalloon(const QString& text);
    void removeTrayIcon();
    void openGui();
    // Removes the icon and leaves the event loop.
    void exitCommand();

    // The balloon text shown last; empty while no icon is shown.
    const QString& lastText() const noexcept { return lastText_; }
    int exitCode() const noexcept { return exitCode_; }
    void setExitCode(int code) noexcept { exitCode_ = code; }
    bool checking() const { return timer_.isActive(); }

    // The end, after the event loop: stops the timer, lets the service connections go
    // and logs the exit code, which it gives back. A loop left with a code of its own
    // (a reply that failed on the GUI thread) ends with that code.
    int finish(int loopCode);

private:
    void runCheck();

    Check check_;
    std::unique_ptr<TrayI> tray_;
    GuiCommand gui_;
    QTimer timer_;
    QString lastText_;
    QString lastUnshownText_;
    int exitCode_ = 0;
};
