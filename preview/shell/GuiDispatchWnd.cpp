#include "preview/shell/GuiDispatchWnd.h"

#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "shared/ipc/IpcLog.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <stdexcept>

using Ipc::detail::logLine;
using Ipc::detail::trace;

// A posted reply. It holds its own reference to the command, so that a message whose
// map entry went to an earlier message (a command queued twice) still finds it alive.
class GuiDispatchWnd::DispatchEvent : public QEvent {
public:
    DispatchEvent(std::shared_ptr<Ipc::CmdI> cmd) : QEvent(dispatchEventType()), cmd_(std::move(cmd)) {}
    Ipc::CmdI* key() const noexcept { return cmd_.get(); }
    std::shared_ptr<Ipc::CmdI> takeCmd() noexcept { return std::move(cmd_); }

private:
    std::shared_ptr<Ipc::CmdI> cmd_;
};

namespace {
std::atomic<GuiDispatchWnd::Policy> g_policy{GuiDispatchWnd::Policy::TellUser};

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
} // namespace

void GuiDispatchWnd::setPolicy(Policy policy) noexcept { g_policy.store(policy); }

GuiDispatchWnd::Policy GuiDispatchWnd::policy() noexcept { return g_policy.load(); }

QEvent::Type GuiDispatchWnd::dispatchEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

GuiDispatchWnd* GuiDispatchWnd::inst()
{
    static std::once_flag made;
    static std::unique_ptr<GuiDispatchWnd> window;
    std::call_once(made, [] {
        window = std::make_unique<GuiDispatchWnd>();
        if (QCoreApplication* app = QCoreApplication::instance(); app && window->thread() != app->thread())
            window->moveToThread(app->thread());
    });
    return window.get();
}

GuiDispatchWnd::GuiDispatchWnd() { setObjectName(QStringLiteral("LettroveGuiDispatchWndClass")); }

GuiDispatchWnd::~GuiDispatchWnd() { shutDown(); }

std::size_t GuiDispatchWnd::waitingCount() const
{
    std::lock_guard<std::mutex> lock(waitingLock);
    return waiting.size();
}

void GuiDispatchWnd::queueCmd(std::shared_ptr<Ipc::CmdI> cmd, std::string error)
{
    Ipc::CmdI* const key = cmd.get();
    auto message = std::make_unique<DispatchEvent>(cmd);
    {
        std::lock_guard<std::mutex> lock(waitingLock);
        trace("Cmd ", cmd->name(), error.empty() ? " queued to GUI. " : " error queued to GUI. ", waiting.size() + 1,
              " now in queue");
        if (postState_.load() & STOPPED) {
            postFailed(*cmd, error, "the dispatcher has stopped");
            return;
        }
        // The entry goes in before its message is posted, so the handler always finds
        // the entry of the message it handles without the post being made under the
        // lock: a post takes Qt's own queue lock and often wakes the GUI thread with a
        // system call, and every other producer and the GUI thread would wait for it.
        waiting.try_emplace(key, WaitingCmd{std::move(cmd), std::move(error)});
        postState_.fetch_add(ONE_POST);
    }
    QCoreApplication::postEvent(this, message.release());
    // Past this decrement the window may be gone (shutDown returns once nothing is in
    // progress), so only the last post after a stop touches it again: shutDown is
    // waiting for exactly that one, under the lock.
    if (postState_.fetch_sub(ONE_POST) == (STOPPED | ONE_POST)) {
        std::lock_guard<std::mutex> lock(waitingLock);
        lastPostDone_ = true;
        postsDone_.notify_all();
    }
}

void GuiDispatchWnd::postFailed(const Ipc::CmdI& cmd, const std::string& error, const char* reason)
{
    if (policy() == Policy::LogOnly) {
        if (error.empty())
            logLine(LogPriority::Warning, "No main window to dispatch cmd \"", cmd.name(), "\"");
        else
            logLine(LogPriority::Warning, "No main window to dispatch error \"", error, "\" for cmd \"", cmd.name(), "\"");
        return;
    }
    logLine(LogPriority::Error, "GuiDispatchWnd failed to post message for cmd ", cmd.name(), ". Error ", reason);
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = QStringLiteral("Failed to dispatch IPC response for ") + fromUtf8(cmd.name());
    box.icon = qtmfc::PromptIcon::Error;
    qtmfc::AppBase::requestQuit(EXIT_POST_FAILED, box);
}

void GuiDispatchWnd::shutDown()
{
    std::unordered_map<Ipc::CmdI*, WaitingCmd> dropped;
    {
        std::unique_lock<std::mutex> lock(waitingLock);
        const unsigned before = postState_.fetch_or(STOPPED);
        dropped.swap(waiting);
        // A command let in before the stop may still be posting; its message must be
        // there to be removed below, and the window must outlive the post.
        if (before >= ONE_POST && !postsDone_.wait_for(lock, kPostsDrainBound, [&] { return lastPostDone_; }))
            logLine(LogPriority::Error, "GuiDispatchWnd::shutDown: posts still in progress after ",
                    kPostsDrainBound.count(), " ms");
    }
    QCoreApplication::removePostedEvents(this, dispatchEventType());
}

void GuiDispatchWnd::customEvent(QEvent* event)
{
    if (event->type() == dispatchEventType())
        onCmdDispatched(static_cast<DispatchEvent&>(*event));
}

void GuiDispatchWnd::onCmdDispatched(DispatchEvent& event)
{
    std::shared_ptr<Ipc::CmdI> cmd;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(waitingLock);
        if (waiting.empty()) {
            if (policy() == Policy::LogOnly)
                logLine(LogPriority::Error, "Received dispatch cmd message for missing cmd!");
            else
                trace("GuiDispatchWnd::onCmdDispatched queue empty!");
            return;
        }
        const auto found = waiting.find(event.key());
        cmd = event.takeCmd();
        if (found != waiting.end()) {
            error = std::move(found->second.error);
            waiting.erase(found);
            if (error.empty())
                trace("Cmd ", cmd->name(), " dispatched to GUI. ", waiting.size(), " left in queue");
            else
                trace("Cmd ", cmd->name(), " error (", error, ") dispatched to GUI. ", waiting.size(), " left in queue");
        } else {
            // The same command was queued again while its first message waited (a
            // progress stream, or a reply and then a transit error); the first message
            // took the entry.
            logLine(LogPriority::Error, "Received dispatch cmd message for missing cmd!");
            if (policy() == Policy::LogOnly)
                return;
        }
    }
    try {
        if (!cmd->hasProcessor())
            throw std::runtime_error("The command has no processor");
        if (!error.empty())
            dynamic_cast<CmdProcGuiErrorI&>(*cmd->processor()).onGuiError(cmd, error);
        else
            cmd->accept(*cmd->processor());
    } catch (const std::exception& e) {
        replyFailed(*cmd, e);
    }
}

void GuiDispatchWnd::replyFailed(const Ipc::CmdI& cmd, const std::exception& e)
{
    logLine(LogPriority::Error, "Exception while processing cmd ", cmd.name(), " response in GUI. ", e.what());
    if (policy() == Policy::LogOnly) {
        QCoreApplication::exit(EXIT_REPLY_FAILED_LOG_ONLY);
        return;
    }
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app)
        return;
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = QStringLiteral("Processing IPC response for ") + fromUtf8(cmd.name()) + QStringLiteral(" failed. ") +
               fromUtf8(e.what());
    box.icon = qtmfc::PromptIcon::Error;
    app->prompts().show(box);
    app->quit(EXIT_REPLY_FAILED);
}
