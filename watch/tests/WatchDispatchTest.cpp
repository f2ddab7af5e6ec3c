// The tray monitor's replies and transit errors on the GUI thread: the dispatcher's
// log-only policy, with replies from two real proxies' I/O threads.
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/CmdProcVLSvcIWrap.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/shell/GuiDispatchWnd.h"

#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Notes what it posts (under one lock with the post, so the notes are in posting
// order) and what the GUI thread hands it.
class WatchProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    using Dispatching = GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>;

    // Called on a proxy's I/O thread. The base class then queues the command for the GUI thread,
    // where it ends in one of the visit methods.
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override
    {
        std::lock_guard<std::mutex> lock(postLock);
        // The name must be read before the move below empties cmd.
        posted.push_back(std::string("reply ") + cmd->name());
        Dispatching::dispatch(std::move(cmd));
    }
    // Takes the same lock as dispatch, as replies and errors from two I/O threads share one list
    // and one posting order.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        std::lock_guard<std::mutex> lock(postLock);
        posted.push_back(std::string("error ") + cmd->name());
        return Dispatching::errorInTransit(std::move(cmd), error);
    }
    // Only the two commands overridden here are noted. A reply to another command goes to the
    // visit of the base class, which the last test relies on.
    void visit(Ipc::SvcRegistered& cmd) override { note(std::string("reply ") + cmd.name()); }
    void visit(Ipc::UpdateStatus& cmd) override { note(std::string("reply ") + cmd.name()); }
    // Adds a note and leaves the handling to CmdProcGuiErrorI, whose result it passes on.
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        note(std::string("error ") + cmd->name());
        return CmdProcGuiErrorI::onGuiError(std::move(cmd), error);
    }

    std::mutex postLock;
    // Written on the I/O threads under postLock. The handled list has no lock, since it is meant
    // to be filled on the GUI thread, where the tests also read it.
    Events posted;
    Events handled;
    bool allOnGuiThread = true;

private:
    void note(std::string event)
    {
        // Once false, the flag stays false, so a single call on a wrong thread is still visible at
        // the end.
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        handled.push_back(std::move(event));
    }
};

std::unique_ptr<Ipc::SvcProxy> proxyTo(const vltest::ScriptedSvc& svc)
{
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", std::to_string(svc.port())), Ipc::Timeouts());
}

class WatchDispatch : public ::testing::Test {
public:
    // The policy is static and outlasts the fixture, so the destructor sets TellUser for the tests
    // that run later in the same process.
    WatchDispatch() { GuiDispatchWnd::setPolicy(GuiDispatchWnd::Policy::LogOnly); }
    ~WatchDispatch() override { GuiDispatchWnd::setPolicy(GuiDispatchWnd::Policy::TellUser); }

    // Runs the task on the proxy's I/O thread and blocks the caller until it is done. As the tests
    // call this from the GUI thread, no queued message is handled meanwhile, and everything the
    // task posts is still waiting when it returns.
    void onProxyThread(Ipc::SvcProxy& proxy, std::function<void()> task)
    {
        vltest::Flag ran;
        boost::asio::post(proxy.asio_svc(), [&] {
            task();
            ran.set();
        });
        ASSERT_TRUE(ran.wait());
    }

    // Must stay declared before the proxies, whose initialisers read its port. Members are
    // destroyed in reverse order, so the service also outlives both proxies.
    vltest::ScriptedSvc svc;
    std::unique_ptr<Ipc::SvcProxy> first = proxyTo(svc);
    std::unique_ptr<Ipc::SvcProxy> second = proxyTo(svc);
    std::shared_ptr<WatchProc> proc = std::make_shared<WatchProc>();
};

TEST_F(WatchDispatch, RepliesAndErrorsOfTwoProxiesRunOnTheGuiThreadInPostingOrder)
{
    svc.script(Ipc::SvcRegistered::TAG, vltest::ScriptedSvc::Answer::reply(json::strToObject(R"({"resp": true})")));
    // The dropped connection turns each Update Status into a transit error, while Svc Registered
    // gets a reply.
    svc.script(Ipc::UpdateStatus::TAG, vltest::ScriptedSvc::Answer::dropped());
    // Three rounds of three commands make nine events: six replies and three errors.
    for (int round = 0; round < 3; ++round) {
        first->sendCmd(std::make_shared<Ipc::SvcRegistered>(proc));
        second->sendCmd(std::make_shared<Ipc::UpdateStatus>(proc, "127.0.0.1:1", "ann"));
        second->sendCmd(std::make_shared<Ipc::SvcRegistered>(proc));
    }
    ASSERT_TRUE(vltest::waitUntil([&] { return proc->handled.size() == 9; })) << proc->handled.size();
    // Gives a surplus tenth event the chance to arrive, which the wait for exactly nine would not
    // notice.
    vltest::drainEvents();
    // How the two proxies interleave differs from run to run, so the expected order is the one
    // noted while posting, not a fixed list.
    EXPECT_EQ(proc->handled, proc->posted);
    EXPECT_TRUE(proc->allOnGuiThread);
    EXPECT_EQ(GuiDispatchWnd::inst()->waitingCount(), 0u);
}

// Alone, or with another command waiting behind it (the second message then finds a
// map that is not empty).
TEST_F(WatchDispatch, AReplyAndThenATransitErrorOfOneCommandRunOnce)
{
    for (const bool withOther : {false, true}) {
        // The same proc serves both rounds, so the events of the first must go before the second
        // is compared.
        proc->handled.clear();
        vltest::LogTail log;
        auto cmd = std::make_shared<Ipc::SvcRegistered>(proc);
        auto other = std::make_shared<Ipc::UpdateStatus>(proc, "h", "d");
        onProxyThread(*first, [&] {
            // The reply is posted first and takes the command out of the map. The error's message
            // then finds no entry, is logged as missing and never reaches onGuiError.
            proc->dispatch(cmd);
            proc->errorInTransit(cmd, "Svc Registered request failed. gone");
            if (withOther)
                proc->dispatch(other);
        });
        // Two posts of one command fill only one entry, hence 1 alone and 2 with the other
        // command. This has to be seen before drainEvents lets the messages take the entries out.
        ASSERT_TRUE(vltest::eventually([&] { return GuiDispatchWnd::inst()->waitingCount() == (withOther ? 2u : 1u); }));
        vltest::drainEvents();
        const Events expected = withOther ? Events{"reply Svc Registered", "reply Update Status"}
                                          : Events{"reply Svc Registered"};
        EXPECT_EQ(proc->handled, expected);
        EXPECT_TRUE(log.contains("Received dispatch cmd message for missing cmd!")) << log.text();
    }
}

TEST_F(WatchDispatch, AfterTheEndRepliesAndErrorsAreLoggedAndDropped)
{
    // A dispatcher of its own, so that shutting it down leaves the shared one from inst() working
    // for other tests.
    GuiDispatchWnd own;
    own.shutDown();
    vltest::LogTail log;
    auto reply = std::make_shared<Ipc::SvcRegistered>(proc);
    auto failed = std::make_shared<Ipc::UpdateStatus>(proc, "h", "d");
    // The weak pointers do not keep the commands alive. Once the task has moved its pointers into
    // queueCmd, they expire only if the dispatcher has let go of the commands too.
    std::weak_ptr<Ipc::CmdI> replyGone = reply;
    std::weak_ptr<Ipc::CmdI> failedGone = failed;
    onProxyThread(*first, [&] {
        own.queueCmd(std::move(reply));
        // With an error text the command is queued as failed, without one as a reply; the two are
        // logged with different messages.
        own.queueCmd(std::move(failed), "Update Status request failed. gone");
    });
    EXPECT_TRUE(replyGone.expired());
    EXPECT_TRUE(failedGone.expired());
    EXPECT_TRUE(log.contains("No main window to dispatch cmd \"Svc Registered\"")) << log.text();
    EXPECT_TRUE(log.contains("No main window to dispatch error \"Update Status request failed. gone\" for cmd "
                             "\"Update Status\""))
        << log.text();
    // The commands are turned away before a post is tried, rather than failing in one.
    EXPECT_FALSE(log.contains("failed to post")) << log.text();
    vltest::drainEvents();
    EXPECT_TRUE(proc->handled.empty());
}

TEST_F(WatchDispatch, AThrowingVisitEndsTheLoopWithCode1)
{
    vltest::LogTail log;
    // WatchProc has no visit of its own for this command, so the one of the base class runs, and
    // it throws. The message waits in the queue until exec() below starts the loop.
    onProxyThread(*first, [&] { proc->dispatch(std::make_shared<Ipc::GetSvcCfg>(proc, false)); });
    // Keeps the test from hanging should the dispatcher not leave the loop: 99 then comes back and
    // fails the comparison.
    QTimer::singleShot(vltest::WAIT_LIMIT, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), GuiDispatchWnd::EXIT_REPLY_FAILED_LOG_ONLY);
    EXPECT_TRUE(log.contains("Exception while processing cmd Get Service Cfg response in GUI. ")) << log.text();
}

} // namespace
