// Replies and transit errors carried to the GUI thread: every reply comes from a real
// proxy's I/O thread (a scripted service on 127.0.0.1, or the database server program),
// and the GUI thread handles them only when the test lets it.
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/CmdProcVLSvcIWrap.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/DiscoveryCli.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/SendLogs.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Events = std::vector<std::string>;

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A procedure of the desktop program: notes every reply and failure it handles, and on
// which thread.
class SvcProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    void visit(Ipc::SvcRegistered& cmd) override { note(std::string("reply ") + cmd.name() + (cmd.resp() ? " yes" : " no")); }
    void visit(Ipc::UpdateStatus& cmd) override { note(std::string("reply ") + cmd.name() + " [" + cmd.err() + "]"); }
    void visit(Ipc::SendLogs& cmd) override
    {
        const auto progress = cmd.curProgress();
        note(Ipc::SendLogs::isLastMsg(progress) ? std::string("end")
                                                : "progress " + std::to_string(progress.first) + " " + progress.second);
    }
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        const std::string name = cmd->name();
        if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
            return true;
        note("error " + name + ": " + error);
        return false;
    }

    Events events;
    bool allOnGuiThread = true;

private:
    void note(std::string event)
    {
        allOnGuiThread = allOnGuiThread && onGuiThread();
        events.push_back(std::move(event));
    }
};

// A GUI procedure that never learned to handle failures.
class NoErrorProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI> {
};

class GuiDispatch : public ::testing::Test {
public:
    void SetUp() override { prompts = vltest::ScriptedPrompts::install(); }

    void send(std::shared_ptr<Ipc::CmdI> cmd) { proxy->sendCmd(std::move(cmd)); }
    // Runs the task on the proxy's I/O thread, as a reply would arrive.
    void onProxyThread(std::function<void()> task)
    {
        vltest::Flag ran;
        boost::asio::post(proxy->asio_svc(), [&] {
            task();
            ran.set();
        });
        ASSERT_TRUE(ran.wait());
    }
    // Holds the GUI thread until count commands wait, then lets it handle them all.
    void handleWhenQueued(std::size_t count)
    {
        ASSERT_TRUE(vltest::eventually([&] { return GuiDispatchWnd::inst()->waitingCount() >= count; }));
        vltest::drainEvents();
    }

    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    vltest::ScriptedSvc svc;
    std::unique_ptr<Ipc::SvcProxy> proxy =
        std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", std::to_string(svc.port())), Ipc::Timeouts());
    std::shared_ptr<SvcProc> proc = std::make_shared<SvcProc>();
};

struct DispatchCase {
    const char* name;
    std::function<void(GuiDispatch&)> act;
    Events expected;
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class GuiDispatchCases : public GuiDispatch, public ::testing::WithParamInterface<DispatchCase> {
};

const std::string DROPPED = "Closed by the test server";

std::vector<DispatchCase> dispatchCases()
{
    return {
        {"ReplyAndTransitErrorInPostingOrder",
         [](GuiDispatch& t) {
             t.svc.script(Ipc::SvcRegistered::TAG, vltest::ScriptedSvc::Answer::reply(json::strToObject(R"({"resp": true})")));
             t.svc.script(Ipc::UpdateStatus::TAG, vltest::ScriptedSvc::Answer::dropped());
             t.send(std::make_shared<Ipc::SvcRegistered>(t.proc));
             t.send(std::make_shared<Ipc::UpdateStatus>(t.proc, "127.0.0.1:1", "ann"));
             t.handleWhenQueued(2);
         },
         {"reply Svc Registered yes", "error Update Status: Update Status request failed. IPC error End of file"}},
        {"ErrorBeforeReplyKeepsItsPlace",
         [](GuiDispatch& t) {
             auto failing = std::make_shared<Ipc::UpdateStatus>(t.proc, "h", "d");
             auto answered = std::make_shared<Ipc::SvcRegistered>(t.proc);
             t.onProxyThread([&] {
                 t.proc->errorInTransit(failing, "Update Status request failed. gone");
                 t.proc->dispatch(answered);
             });
             t.handleWhenQueued(2);
         },
         {"error Update Status: Update Status request failed. gone", "reply Svc Registered no"}},
        {"CommandQueuedTwiceWhileOthersWaitIsHandledTwice",
         [](GuiDispatch& t) {
             auto twice = std::make_shared<Ipc::SvcRegistered>(t.proc);
             auto other = std::make_shared<Ipc::UpdateStatus>(t.proc, "h", "d");
             t.onProxyThread([&] {
                 GuiDispatchWnd::inst()->queueCmd(twice);
                 GuiDispatchWnd::inst()->queueCmd(twice, "ignored: the first entry stays");
                 GuiDispatchWnd::inst()->queueCmd(other);
             });
             t.handleWhenQueued(2);
         },
         {"reply Svc Registered no", "reply Svc Registered no", "reply Update Status []"}},
        {"CommandQueuedTwiceAloneFindsAnEmptyMapTheSecondTime",
         [](GuiDispatch& t) {
             auto twice = std::make_shared<Ipc::SvcRegistered>(t.proc);
             t.onProxyThread([&] {
                 GuiDispatchWnd::inst()->queueCmd(twice);
                 GuiDispatchWnd::inst()->queueCmd(twice);
             });
             t.handleWhenQueued(1);
         },
         {"reply Svc Registered no"}},
        {"StreamedRepliesArriveInOrder",
         [](GuiDispatch& t) {
             Ipc::SendLogs::LogBuffer logs;
             logs.resize(3);
             std::memcpy(logs.data(), "zip", 3);
             t.svc.script(Ipc::SendLogs::TAG, vltest::ScriptedSvc::Answer::stream({{0, "Collecting logs"}, {40, "Uploading"}, {100, "Sent"}}));
             t.send(std::make_shared<Ipc::SendLogs>(t.proc, std::move(logs), Cfg::Id("u=ann", false)));
             ASSERT_TRUE(vltest::waitUntil([&] { return t.proc->events.size() == 4; }));
         },
         {"progress 0 Collecting logs", "progress 40 Uploading", "progress 100 Sent", "end"}},
    };
}

TEST_P(GuiDispatchCases, HandlesOnTheGuiThread)
{
    GetParam().act(*this);
    vltest::drainEvents();
    EXPECT_EQ(proc->events, GetParam().expected);
    EXPECT_TRUE(proc->allOnGuiThread);
    EXPECT_EQ(GuiDispatchWnd::inst()->waitingCount(), 0u);
    EXPECT_TRUE(prompts->shown().empty());
    EXPECT_EQ(app.exitCode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Edge, GuiDispatchCases, ::testing::ValuesIn(dispatchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply the procedure does not expect, or a failure it cannot take: the user is told
// and the program ends with exit code 3.
TEST_F(GuiDispatch, AReplyNobodyHandlesEndsTheProgramWithCode3)
{
    struct Case {
        std::function<std::shared_ptr<Ipc::CmdI>()> make;
        std::string box;
    };
    auto bare = std::make_shared<NoErrorProc>();
    svc.script(Ipc::UpdateStatus::TAG, vltest::ScriptedSvc::Answer::dropped());
    const std::vector<Case> cases = {
        {[&] { return std::make_shared<Ipc::GetSvcCfg>(proc); },
         "Processing IPC response for Get Service Cfg failed. Unexpected and unspecified Error!!! Please contact custom support"},
        {[&] { return std::make_shared<Ipc::UpdateStatus>(bare, "h", "d"); },
         "Processing IPC response for Update Status failed. std::bad_cast"},
    };
    for (const Case& c : cases) {
        app.setExitCode(1);
        const std::size_t before = prompts->shown().size();
        send(c.make());
        ASSERT_TRUE(vltest::waitUntil([&] { return prompts->shown().size() > before; }));
        EXPECT_EQ(toUtf8(prompts->shown().back().text), c.box);
        EXPECT_EQ(app.exitCode(), GuiDispatchWnd::EXIT_REPLY_FAILED);
    }
}

// The window that started a conversation closed before the reply came: the procedure's
// pointer back to it was cleared, and the late reply changes nothing (run it under
// AddressSanitizer to see that nothing of the window is read).
class WindowProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    explicit WindowProc(QWidget* window) : window(window) {}
    void visit(Ipc::SvcRegistered& cmd) override
    {
        ++handled;
        if (window)
            window->setWindowTitle(cmd.resp() ? QStringLiteral("registered") : QStringLiteral("not registered"));
    }
    QWidget* window;
    int handled = 0;
};

class OwningWindow : public QWidget {
public:
    OwningWindow() : proc(std::make_shared<WindowProc>(this)) {}
    ~OwningWindow() override { proc->window = nullptr; }
    std::shared_ptr<WindowProc> proc;
};

TEST_F(GuiDispatch, AReplyAfterItsWindowClosedTouchesNothing)
{
    svc.script(Ipc::SvcRegistered::TAG, vltest::ScriptedSvc::Answer::reply(json::strToObject(R"({"resp": true})"), std::chrono::milliseconds(150)));
    auto* window = new OwningWindow;
    std::shared_ptr<WindowProc> proc = window->proc;
    send(std::make_shared<Ipc::SvcRegistered>(proc));
    delete window;
    ASSERT_TRUE(vltest::waitUntil([&] { return proc->handled == 1; }));
    EXPECT_TRUE(prompts->shown().empty());
    EXPECT_EQ(app.exitCode(), 1);
}

// The program is ending: the dispatcher refuses what still comes, logs it and drops
// the command; the exit code says a reply was lost.
TEST_F(GuiDispatch, AQueueAfterShutDownIsRefusedAndDropped)
{
    GuiDispatchWnd own;
    own.shutDown();
    vltest::LogTail log;
    auto cmd = std::make_shared<Ipc::SvcRegistered>(proc);
    std::weak_ptr<Ipc::CmdI> watch = cmd;
    onProxyThread([&] { own.queueCmd(std::move(cmd)); });
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(own.waitingCount(), 0u);
    EXPECT_TRUE(log.contains("GuiDispatchWnd failed to post message for cmd Svc Registered. Error")) << log.text();
    EXPECT_EQ(app.exitCode(), GuiDispatchWnd::EXIT_POST_FAILED);
    vltest::drainEvents();
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(toUtf8(prompts->shown().front().text), "Failed to dispatch IPC response for Svc Registered");
    EXPECT_TRUE(proc->events.empty());
}

// Counts the dispatcher's messages that reach its window.
class MessageCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == GuiDispatchWnd::dispatchEventType())
            ++seen;
        return false;
    }
    int seen = 0;
};

// The program ends while proxy threads still queue replies: once shutDown returns, no
// message of the window is still on its way, so the window may go right after. A post
// that slips past the stop lands in a narrow window, hence the rounds.
TEST_F(GuiDispatch, ShutDownLeavesNoMessageOnItsWay)
{
    for (int round = 0; round < 20; ++round) {
        auto own = std::make_unique<GuiDispatchWnd>();
        MessageCounter counter;
        own->installEventFilter(&counter);
        std::vector<std::thread> producers;
        for (int t = 0; t < 4; ++t)
            producers.emplace_back([&] {
                // A refused command comes back with no other owner: the thread stops.
                for (;;) {
                    auto cmd = std::make_shared<Ipc::SvcRegistered>(proc);
                    own->queueCmd(cmd);
                    if (cmd.use_count() == 1)
                        return;
                }
            });
        EXPECT_TRUE(vltest::eventually([&] { return own->waitingCount() >= 1000; }));
        own->shutDown();
        for (auto& producer : producers)
            producer.join();
        vltest::drainEvents();
        ASSERT_EQ(counter.seen, 0) << "round " << round;
        EXPECT_EQ(own->waitingCount(), 0u);
    }
    EXPECT_TRUE(proc->events.empty());
}

// Procedures whose replies stay on the I/O thread: a visit that throws becomes a
// transit error of its command.
class IoThreadProc : public CmdProcVLSvcIWrap {
public:
    void visit(Ipc::SvcRegistered&) override { throw std::runtime_error("bad reply"); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        onIoThread = !onGuiThread();
        error = text;
        failed.set();
        return true;
    }
    void done() override {}
    std::string error;
    bool onIoThread = false;
    vltest::Flag failed;
};

TEST_F(GuiDispatch, PlainDispatchTurnsAThrowingVisitIntoATransitError)
{
    auto plain = std::make_shared<IoThreadProc>();
    vltest::LogTail log;
    send(std::make_shared<Ipc::SvcRegistered>(plain));
    ASSERT_TRUE(plain->failed.wait());
    EXPECT_EQ(plain->error, "Svc Registered request failed. IPC Command processing error");
    EXPECT_TRUE(plain->onIoThread);
    EXPECT_TRUE(log.contains("Dispatching command Svc Registered failed. bad reply")) << log.text();
}

// A database procedure on the GUI thread, against the database server program.
class DBProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    void visit(Ipc::DB::GetPackInfo& cmd) override
    {
        onGui = onGuiThread();
        found.push_back(cmd.resp() ? cmd.resp()->title : std::string("(none)"));
    }
    std::vector<std::string> found;
    bool onGui = false;
};

// The mailing procedures' base, wrapped: its reply count still works.
class ListProc : public GuiDispatchCmdProc<PacksAndInfsProc>, public CmdProcGuiErrorI {
public:
    using GuiDispatchCmdProc<PacksAndInfsProc>::GuiDispatchCmdProc;
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        PacksAndInfsProc::visit(cmd);
        onGui = onGuiThread();
        for (const Ipc::PackInfo& info : cmd.resp())
            ids.push_back(info.id);
    }
    std::vector<std::string> ids;
    bool onGui = false;
};

TEST(GuiDispatchDB, GetPackInfoReplyReachesTheGuiThread)
{
    qtmfc::AppBase app;
    vltest::ScriptedPrompts::install();
    testdb::ScratchDBServer server;
    ASSERT_TRUE(server.process().listening());
    auto proxy = testdb::dbProxy(server.port(), "ann");
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto record = std::make_shared<Ipc::PackInfo>("p1", "new", 100, 1, 1, 1, 1700000000, 0, 0, "Letters to Ann", "",
                                                   Ipc::UseInfos(), "u=ann");
    std::shared_ptr<unsigned char[]> bytes(new unsigned char[2]{'{', '}'});
    ASSERT_EQ(exchange->run(*proxy, std::make_shared<Ipc::DB::SavePack>(exchange, record, SharedMemBuffer(bytes, 2))), "")
        << server.log();

    auto proc = std::make_shared<DBProc>();
    proxy->sendCmd(std::make_shared<Ipc::DB::GetPackInfo>(proc, "p1"));
    proxy->sendCmd(std::make_shared<Ipc::DB::GetPackInfo>(proc, "missing"));
    ASSERT_TRUE(vltest::waitUntil([&] { return proc->found.size() == 2; }));
    EXPECT_EQ(proc->found, (std::vector<std::string>{"Letters to Ann", "(none)"}));
    EXPECT_TRUE(proc->onGui);

    auto list = std::make_shared<ListProc>(*proxy);
    Ipc::DB::GetPackInfos::ConstrArgs every;
    every.processor = list;
    every.maxStatus = 1000;
    list->sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(every)));
    ASSERT_TRUE(vltest::waitUntil([&] { return list->outstanding() == 0 && !list->ids.empty(); }));
    EXPECT_EQ(list->ids, std::vector<std::string>{"p1"});
    EXPECT_TRUE(list->onGui);
}

// The start-up procedure's base, wrapped: a discovery that found nothing reaches the
// procedure as a failure on the GUI thread; the program goes on. Needs the procedure to
// report the missing answer as a transit error instead of throwing from its visit.
class StartProc : public GuiDispatchCmdProc<InitBaseProc>, public CmdProcGuiErrorI {
public:
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
            return true;
        onGui = onGuiThread();
        errors.push_back(error);
        return false;
    }
    std::vector<std::string> errors;
    bool onGui = false;
};

TEST(GuiDispatchStart, ADiscoveryWithoutAnswerReachesOnGuiError)
{
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = vltest::ScriptedPrompts::install();
    auto proc = std::make_shared<StartProc>();
    std::thread discovery([proc] { proc->dispatch(std::make_shared<Ipc::GuiFwd>(proc, json::Object())); });
    discovery.join();
    ASSERT_TRUE(vltest::waitUntil([&] { return !proc->errors.empty() || !prompts->shown().empty(); }));
    ASSERT_EQ(proc->errors.size(), 1u);
    EXPECT_NE(proc->errors.front().find(InitBaseProc::NO_DISCOVERY_ANSWER), std::string::npos) << proc->errors.front();
    EXPECT_TRUE(proc->onGui);
    EXPECT_TRUE(prompts->shown().empty());
    EXPECT_EQ(app.exitCode(), 1);
}

} // namespace
