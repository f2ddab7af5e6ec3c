#pragma once

#include "shared/ipc/CmdI.h"

#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// Carries finished commands from the proxies' I/O threads to the GUI thread. A command
// is queued with its reply or its transit error; the GUI thread then runs the command's
// visit (a reply) or the procedure's CmdProcGuiErrorI::onGuiError (an error).
//
// One per process (inst), living on the GUI thread until the program ends; shutDown
// stops it, after which a queued command is refused. What happens then, after an
// exception in a visit and with a command queued twice is the program's policy, set
// once at its start.
class GuiDispatchWnd : public QObject {
    Q_OBJECT
public:
    enum class Policy {
        // The desktop program: a refused post tells the user and ends with 2, an
        // exception in a visit tells the user and ends with 3, and the second message
        // of a command queued twice runs it again as a reply (a progress stream).
        TellUser,
        // A program without windows (the tray monitor): a refused post is logged and
        // the command dropped, an exception in a visit is logged and leaves the event
        // loop with 1, and the second message of a command queued twice runs nothing.
        LogOnly,
    };

    // The exit codes of a refused post and of an exception while handling a reply.
    static constexpr int EXIT_POST_FAILED = 2;
    static constexpr int EXIT_REPLY_FAILED = 3;
    static constexpr int EXIT_REPLY_FAILED_LOG_ONLY = 1;

    // Before the first command is queued; TellUser until then.
    static void setPolicy(Policy policy) noexcept;
    static Policy policy() noexcept;

    struct WaitingCmd {
        std::shared_ptr<Ipc::CmdI> cmd;
        std::string error; // empty for a reply
    };

    // Made on the first call (safe against concurrent first calls) and moved to the
    // application's thread; the program's start calls it first, on the GUI thread.
    static GuiDispatchWnd* inst();

    GuiDispatchWnd();
    ~GuiDispatchWnd() override;

    // Any thread. Stores the command and posts its message to the GUI thread; a
    // command already waiting keeps its first entry (the later message then handles it
    // as a reply).
    void queueCmd(std::shared_ptr<Ipc::CmdI> cmd, std::string error);
    void queueCmd(std::shared_ptr<Ipc::CmdI> cmd) { queueCmd(std::move(cmd), std::string()); }

    // Refuses every later queueCmd, waits for the posts already let through and lets
    // go of the waiting commands and messages.
    void shutDown();

    std::size_t waitingCount() const;

    // The registered event type of the posted messages.
    static QEvent::Type dispatchEventType();

protected:
    void customEvent(QEvent* event) override;

private:
    class DispatchEvent;

    void onCmdDispatched(DispatchEvent& event);
    void postFailed(const Ipc::CmdI& cmd, const std::string& error, const char* reason);
    void replyFailed(const Ipc::CmdI& cmd, const std::exception& e);

    // A post takes microseconds; the bound only keeps a stuck post from hanging the exit.
    static constexpr std::chrono::milliseconds kPostsDrainBound{5000};

    mutable std::mutex waitingLock;
    std::unordered_map<Ipc::CmdI*, WaitingCmd> waiting;
    // Bit STOPPED: shutDown ran (set under waitingLock). Above it, in steps of ONE_POST:
    // the commands stored whose message is still being posted (added under the lock,
    // taken away without it).
    static constexpr unsigned STOPPED = 1;
    static constexpr unsigned ONE_POST = 2;
    std::atomic<unsigned> postState_{0};
    // Set by the last post that was in progress when shutDown stopped the window.
    bool lastPostDone_ = false;
    std::condition_variable postsDone_;
};
