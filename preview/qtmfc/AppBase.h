#pragma once

#include "preview/qtmfc/FileDialogs.h"
#include "preview/qtmfc/Prompts.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class QDialog;

namespace qtmfc {

// What the desktop program's application object keeps for every window: the exit code,
// the way to end the program, the registry of progress dialogs, the message pump of
// long loads, the idle pass and the injectable boxes and file choosers.
//
// One per process, made after the QApplication and destroyed before it. Everything but
// the exit code and requestQuit belongs to the GUI thread.
class AppBase {
public:
    // The exit code of a quit that pumpMessages consumed.
    static constexpr int EXIT_QUIT_WHILE_PUMPING = 100;

    AppBase();
    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;
    virtual ~AppBase();

    // The one object; null before it is made and after it is gone.
    static AppBase* inst() noexcept;

    int exitCode() const noexcept { return exitCode_.load(); }
    void setExitCode(int code) noexcept { exitCode_.store(code); }

    // Stores the code and ends the program: destroys the main window when there is one,
    // and leaves the event loop with 0, so that the stored code becomes the result of
    // exec.
    void quit(int code);
    // Any thread: stores the code now and has the GUI thread show the box (unless the
    // text is empty) and quit. Nothing more happens when the event loop is gone.
    static void requestQuit(int code, const Prompt& box);

    // Runs the event loop; its result is the exit code unless the loop was left with a
    // code of its own.
    int exec();

    // One pass over the waiting events and then the idle pass. False when a quit was
    // asked for meanwhile: the exit code becomes 100 and callers stop their work.
    bool pumpMessages();
    // True once a quit was asked for: work that a nested pump let run after the quit
    // (its own pump saw none) stops too.
    bool quitRequested() const noexcept { return quits_.load() != 0; }
    // Updates that run when the program has nothing else to do (command states and the
    // like); the program's loop runs them after its events, tests call runIdlePass.
    void addIdleHandler(std::function<void()> handler);
    void runIdlePass();

    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    QWidget* mainWindow() const { return mainWindow_; }

    Prompts& prompts() { return *prompts_; }
    void setPrompts(std::unique_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
    FileDialogs& fileDialogs() { return *fileDialogs_; }
    void setFileDialogs(std::unique_ptr<FileDialogs> dialogs) { fileDialogs_ = std::move(dialogs); }

    // Every progress dialog from its creation until its window is destroyed.
    std::unordered_set<QDialog*>& progressDlgs() { return progressDlgs_; }
    // The dialog whose window was destroyed last, kept until the next one's window goes
    // (its onClose may still refer to it). Work on other threads reports through the
    // dialog's shared handle, never through this object.
    QDialog* lastClosedProgressDlg() const { return lastClosed_.get(); }
    // The dialog's window is gone: deletes the one parked before, parks this one and
    // takes it out of progressDlgs.
    void parkClosedProgressDlg(QDialog* dialog);
    // Deletes every progress dialog (registered and parked). Part of the shut-down.
    void deleteProgressDlgs();

private:
    void leaveLoop();

    std::atomic<int> exitCode_{1};
    bool quitPending_ = false;
    // Counts quits; pumpMessages compares it before and after its pass.
    std::atomic<unsigned> quits_{0};
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<Prompts> prompts_;
    std::unique_ptr<FileDialogs> fileDialogs_;
    std::vector<std::function<void()>> idleHandlers_;
    std::unordered_set<QDialog*> progressDlgs_;
    std::unique_ptr<QDialog> lastClosed_;
};

} // namespace qtmfc
