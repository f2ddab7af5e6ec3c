// The client proxy against the real stub and against raw peers.
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/tests/RawSocket.h"
#include "shared/ipc/tests/TestCommands.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ipctest {
namespace {

using Events = std::vector<std::string>;

// Handing back the shared_ptr lets a test keep the command and change it before sending, as the
// test of own faults does with failSerialize.
std::shared_ptr<EchoCmd> echo(const std::string& text, const std::shared_ptr<Recorder>& recorder, Mode mode = Mode::Echo)
{
    return std::make_shared<EchoCmd>(text, mode, recorder);
}

// With the default empty connect function no extra command goes ahead of the caller's on a new
// connection. The unique_ptr lets a test end the proxy at a moment it picks.
std::unique_ptr<Ipc::SvcProxy> proxyTo(std::uint16_t port, Ipc::SvcProxy::ConnectCmdFunc connect = {},
                                       Ipc::Timeouts timeouts = Ipc::Timeouts())
{
    return std::make_unique<Ipc::SvcProxy>(Ipc::SvcProxy::HostPort("127.0.0.1", std::to_string(port)), timeouts,
                                           std::move(connect));
}

// Notes the threads its completion hooks run on.
class ThreadNotingEcho : public EchoCmd {
public:
    using EchoCmd::EchoCmd;
    // The id is stored before the base hook runs, so it is in place before anything that hook sets
    // going.
    void sendReqDone() override
    {
        sendReqDoneThread = boost::this_thread::get_id();
        EchoCmd::sendReqDone();
    }
    void readRespDone() override
    {
        readRespDoneThread = boost::this_thread::get_id();
        EchoCmd::readRespDone();
    }
    // A default-constructed id denotes no thread, so a hook that never ran fails the comparison
    // with threadId() too.
    boost::thread::id sendReqDoneThread, readRespDoneThread;
};

// The caller writes a request itself when the connection is idle; the command's hooks
// still all run on the IO thread, which the desktop's dispatcher and the service's
// procedures rely on.
TEST(Proxy, HooksRunOnTheIoThreadAlsoWhenTheCallerWritesTheRequest)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server.port());
    // Opens the connection, so that the requests in the loop find it established and idle.
    proxy->sendCmd(echo("connects", recorder));
    ASSERT_TRUE(recorder->waitForEvents(1));
    // i is also the total of events to wait for: "connects" was the first, so "idle 2" makes two.
    for (std::size_t i = 2; i <= 4; ++i) {
        // Idle by now: this request leaves on the test's thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto cmd = std::make_shared<ThreadNotingEcho>("idle " + std::to_string(i), Mode::Echo, recorder);
        proxy->sendCmd(cmd);
        ASSERT_TRUE(recorder->waitForEvents(i));
        EXPECT_EQ(cmd->sendReqDoneThread, proxy->threadId());
        EXPECT_EQ(cmd->readRespDoneThread, proxy->threadId());
    }
    EXPECT_EQ(recorder->events(), (Events{"connects", "idle 2", "idle 3", "idle 4"}));
}

TEST(Proxy, ConnectCommandGoesFirstOnEveryConnection)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    // Each call makes a new command on the shared recorder, so the connect replies show up in the
    // same event list as the caller's.
    auto proxy = proxyTo(server.port(), [recorder] { return echo("connect", recorder); });
    proxy->sendCmd(echo("a", recorder));
    proxy->sendCmd(echo("b", recorder));
    // Three events for two sent commands: connect, a and b.
    ASSERT_TRUE(recorder->waitForEvents(3));
    EXPECT_TRUE(proxy->isLocalSvc());

    // Everything sent so far has been answered, so the reset fails nothing. The next command needs
    // a new connection and brings a second connect with it: 3 + 2 = 5 events.
    proxy->resetConnection();
    proxy->sendCmd(echo("c", recorder));
    ASSERT_TRUE(recorder->waitForEvents(5));
    EXPECT_EQ(recorder->events(), (Events{"connect", "a", "b", "connect", "c"}));
    // The replies alone show the order of answers; the server's own record shows the order of
    // arrival.
    EXPECT_EQ(server.processor->received(), (Events{"connect", "a", "b", "connect", "c"}));
}

TEST(Proxy, PingPrecedesARequestAfterMoreThan59SilentSeconds)
{
    TestServer server;
    // The test moves this clock by hand. It is atomic because the proxy may read it on its IO
    // thread meanwhile.
    std::atomic<std::int64_t> now{1000};
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server.port());
    proxy->setSecondsClock([&now] { return now.load(); });

    proxy->sendCmd(echo("first", recorder));
    ASSERT_TRUE(recorder->waitForEvents(1));
    // 1059 - 1000 = 59 seconds of silence, which is not yet more than 59, so no ping is due.
    now = 1059;
    proxy->sendCmd(echo("at 59", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));
    EXPECT_EQ(server.tags(), (std::vector<std::uint8_t>{ECHO_TAG, ECHO_TAG}));

    // The silence counts from the exchange at 1059, not from the first one: 60 seconds, just past
    // the limit.
    now = 1059 + 60;
    proxy->sendCmd(echo("at 60", recorder));
    ASSERT_TRUE(recorder->waitForEvents(3));
    // The ping shows in the tags the server saw but not in the recorder's events: the proxy sends
    // and settles it without the caller's processor hearing of it.
    EXPECT_EQ(server.tags(), (std::vector<std::uint8_t>{ECHO_TAG, ECHO_TAG, Ipc::wire::PING_TAG, ECHO_TAG}));
    EXPECT_EQ(recorder->events(), (Events{"first", "at 59", "at 60"}));
}

// The requests behind an unanswered ping are not written on its connection; when the
// ping's deadline closes it they go out on a new one.
TEST(Proxy, RequestsHeldBehindAnUnansweredPingGoOutOnANewConnection)
{
    RawListener listener;
    std::atomic<std::int64_t> now{1000};
    auto recorder = std::make_shared<Recorder>();
    // The shortened timeout ends the wait for the ping's answer after a second, long before the
    // raw peer's own RECEIVE_LIMIT would end readEof below.
    auto proxy = proxyTo(listener.port(), {}, Ipc::Timeouts(5, 1, 5, 5, 5));
    proxy->setSecondsClock([&now] { return now.load(); });

    proxy->sendCmd(echo("first", recorder));
    RawConn first = listener.accept();
    std::string request;
    // The 9 bytes are the tag and the length behind it. Decoding therefore starts at offset 1 and
    // yields the size of the body still to be read.
    ASSERT_TRUE(first.readExact(9, request));
    // The length is decoded while the arguments are evaluated, before readExact overwrites the
    // same string with the body.
    ASSERT_TRUE(first.readExact(static_cast<std::size_t>(Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(request.data() + 1))), request));
    first.sendAll(responseFrame("{\"text\":\"first\"}"));
    ASSERT_TRUE(recorder->waitForEvents(1));

    // 1100 - 1000 = 100 silent seconds, so the next request has to wait for a ping.
    now = 1100;
    proxy->sendCmd(echo("second", recorder));
    proxy->sendCmd(echo("third", recorder));
    std::string tag;
    // A ping is a bare tag without length or body, so one byte takes it off the stream completely.
    ASSERT_TRUE(first.readExact(1, tag));
    EXPECT_EQ(tag, std::string(1, char(Ipc::wire::PING_TAG)));
    // Nothing follows the ping: the next thing on this connection is its close.
    EXPECT_TRUE(first.readEof());

    // Nothing more is sent by the test here: the proxy dials again on its own for the two commands
    // it held back.
    RawConn second = listener.accept();
    for (const char* text : {"second", "third"}) {
        ASSERT_TRUE(second.readExact(9, request));
        // The new connection starts with the request itself, not with another ping. The tag has to
        // be checked now, since reading the body replaces the contents of request.
        EXPECT_EQ(request[0], char(ECHO_TAG));
        ASSERT_TRUE(second.readExact(static_cast<std::size_t>(Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(request.data() + 1))), request));
        EXPECT_NE(request.find(text), std::string::npos) << request;
        second.sendAll(responseFrame(std::string("{\"text\":\"") + text + "\"}"));
    }
    ASSERT_TRUE(recorder->waitForEvents(3));
    EXPECT_EQ(recorder->events(), (Events{"first", "second", "third"}));
}

TEST(Proxy, WithTheServerDownQueuedCommandsFailOneByOneInOrder)
{
    auto recorder = std::make_shared<Recorder>();
    // Nobody listens on this port, so the loopback connect is refused at once and no timeout comes
    // into play.
    auto proxy = proxyTo(testnet::freeTcpPort());
    for (const char* text : {"a", "b", "c"})
        proxy->sendCmd(std::make_shared<EchoCmd>(text, Mode::Echo, recorder));
    ASSERT_TRUE(recorder->waitForEvents(3));
    // Each command must carry the connect error itself. One failed merely along with another would
    // show a different text, such as that of a reset connection.
    for (const std::string& event : recorder->events())
        EXPECT_EQ(event, "Echo request failed. IPC error Connection refused");
}

// A bad reply fails its command with the framing text and the other awaited ones with
// "IPC connection was reset"; later commands use a new connection.
TEST(Proxy, BadReplyFailsTheAwaitedCommandsAndTheNextGoesOutAnew)
{
    RawListener listener;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(listener.port());
    proxy->sendCmd(echo("a", recorder));
    proxy->sendCmd(echo("b", recorder));
    RawConn first = listener.accept();
    std::string request;
    // Both requests are taken off the socket before anything is answered, so both commands are
    // awaiting replies when the bad one arrives.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(first.readExact(9, request));
        ASSERT_TRUE(first.readExact(static_cast<std::size_t>(Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(request.data() + 1))), request));
    }
    // A length of zero with no body behind it: the reply is refused on its length alone.
    first.sendAll(lengthBytes(0));
    ASSERT_TRUE(recorder->waitForEvents(2));
    // The broker hears of a failure before the processor, so the others are failed first.
    EXPECT_EQ(recorder->events(),
              (Events{"Echo request failed. IPC connection was reset", "Echo request failed. Invalid json response size 0"}));
    EXPECT_TRUE(first.readEof());

    // Sent after both failures were seen, so it cannot be among the commands the bad reply brings
    // down.
    proxy->sendCmd(echo("c", recorder));
    RawConn second = listener.accept();
    ASSERT_TRUE(second.readExact(9, request));
    ASSERT_TRUE(second.readExact(static_cast<std::size_t>(Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(request.data() + 1))), request));
    second.sendAll(responseFrame("{\"text\":\"c\"}"));
    ASSERT_TRUE(recorder->waitForEvents(3));
    EXPECT_EQ(recorder->events().back(), "c");
}

TEST(Proxy, DeadlineOfAReplyThatNeverComes)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    // The one shortened timeout is the one the missing reply runs into.
    auto proxy = proxyTo(server.port(), {}, Ipc::Timeouts(5, 5, 1, 5, 5));
    // The server's processor holds this command while the connection stays open. Replies leave in
    // request order, so "behind" cannot be answered either.
    proxy->sendCmd(echo("never", recorder, Mode::Hold));
    proxy->sendCmd(echo("behind", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));
    const Events events = recorder->events();
    EXPECT_EQ(events.at(0), "Echo request failed. IPC operation timed out");
    // rfind with position 0 tests for a prefix. The middle of the text comes from the broken
    // connection and is left open; the deadline's text must be appended as the further cause.
    EXPECT_EQ(events.at(1).rfind("Echo request failed. IPC error ", 0), 0u) << events.at(1);
    EXPECT_NE(events.at(1).find(". Also IPC operation timed out"), std::string::npos) << events.at(1);
    server.processor->releaseAll();
}

// Faults of our own side (a processor that throws, a request that cannot be written)
// fail only what they concern.
TEST(Proxy, OwnFaultsFailOnlyTheirCommand)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server.port());
    recorder->throwOnDispatch = true;
    proxy->sendCmd(echo("thrown at", recorder));
    proxy->sendCmd(echo("read anyway", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));

    // The flag is set before sendCmd, which may write the request right away on this thread when
    // the connection is idle.
    auto unwritable = echo("unwritable", recorder);
    unwritable->failSerialize = true;
    proxy->sendCmd(unwritable);
    proxy->sendCmd(echo("after", recorder));
    ASSERT_TRUE(recorder->waitForEvents(4));
    // Neither fault leaves a reset text in the list: the reply after the throwing dispatch is
    // still read, and the command after the unwritable one is still answered.
    EXPECT_EQ(recorder->events(), (Events{"thrown at", "read anyway",
                                          "Echo request failed. Failed to serialize request - cannot write this request",
                                          "after"}));
}

TEST(Proxy, GracefulDisconnectKeepsServingForcefulFailsTheRest)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server.port());
    proxy->sendCmd(echo("a", recorder));
    ASSERT_TRUE(recorder->waitForEvents(1));

    proxy->disconnect(false);
    EXPECT_TRUE(proxy->stopping());
    // Repeating the graceful call changes nothing: the command sent after it is still answered.
    proxy->disconnect(false);
    proxy->sendCmd(echo("after graceful", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));

    // The first proxy is already stopping, so the forceful case gets one of its own. The recorder
    // is shared, and its count goes on from 2.
    auto second = proxyTo(server.port());
    second->sendCmd(echo("held", recorder, Mode::Hold));
    // Makes sure the request has reached the server, so that the disconnect meets a command
    // awaiting its reply and not one still queued.
    ASSERT_TRUE(server.processor->waitForHeld(1));
    second->disconnect(true);
    // Sent after the forceful disconnect, it fails with the same text as the one in flight.
    second->sendCmd(echo("queued", recorder));
    ASSERT_TRUE(recorder->waitForEvents(4));
    EXPECT_EQ(recorder->events(), (Events{"a", "after graceful", "Echo request failed. IPC client is stopping",
                                          "Echo request failed. IPC client is stopping"}));
    server.processor->releaseAll();
}

// The destructor does not wait for a reply that never comes.
TEST(Proxy, DestructorEndsWhileAReplyIsAwaited)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server.port());
    proxy->sendCmd(echo("never", recorder, Mode::Hold));
    ASSERT_TRUE(server.processor->waitForHeld(1));
    // The destructor runs here, on the test's thread. No wait follows, so the failure must have
    // been reported by the time it returns.
    proxy.reset();
    EXPECT_EQ(recorder->events(), (Events{"Echo request failed. IPC client is stopping"}));
    server.processor->releaseAll();
}

TEST(Proxy, ConnectsOverIpv6Loopback)
{
    // Declared outside the try block so that the server outlives it; construction itself may
    // throw.
    std::unique_ptr<TestServer> server;
    try {
        server = std::make_unique<TestServer>(false);
        // A machine without IPv6 may show it either when the server starts listening or when this
        // probe connects; both throw and lead to the skip.
        RawConn probe("::1", server->port());
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    auto recorder = std::make_shared<Recorder>();
    Ipc::SvcProxy proxy4(Ipc::SvcProxy::HostPort("127.0.0.1", std::to_string(server->port())), Ipc::Timeouts());
    auto v6 = std::make_unique<Ipc::SvcProxy>(Ipc::SvcProxy::HostPort("::1", std::to_string(server->port())), Ipc::Timeouts());
    v6->sendCmd(echo("over v6", recorder));
    proxy4.sendCmd(echo("over v4", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));
    auto events = recorder->events();
    // Two proxies mean two connections with no order between their replies, so the events are
    // sorted before comparing.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Events{"over v4", "over v6"}));
    EXPECT_TRUE(v6->isLocalSvc());
}

// A lookup in place of the system's (the desktop's tests use one that never answers):
// the proxy connects to the endpoints it answers, also from another thread, and fails
// the front command with the error it answers.
TEST(Proxy, AnInjectedLookupsAnswerIsConnectedToOrFailsTheCommand)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    // Guards the two containers below, which the resolvers fill. They are declared ahead of the
    // proxies, so they are destroyed after them and the captured references stay valid.
    std::mutex mutex;
    std::vector<std::string> asked;
    std::vector<std::thread> answering;
    const auto remember = [&](const Ipc::SvcProxy::HostPort& endpoint) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(endpoint.host);
    };

    // The .invalid domain is reserved and never resolves, so only the injected answer can lead to
    // the server. Its endpoint also replaces the port "1".
    Ipc::SvcProxy found(Ipc::SvcProxy::HostPort("server.invalid", "1"), Ipc::Timeouts());
    found.setResolver([&](const Ipc::SvcProxy::HostPort& endpoint, Ipc::SvcProxy::ResolveAnswer answer) {
        // remember() has released the mutex again when it returns. Calling it under the lock below
        // would deadlock, as std::mutex is not recursive.
        remember(endpoint);
        std::lock_guard<std::mutex> lock(mutex);
        answering.emplace_back([answer = std::move(answer), port = server.port()] {
            answer({}, {boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port)});
        });
    });
    found.sendCmd(echo("found", recorder));
    ASSERT_TRUE(recorder->waitForEvents(1));

    Ipc::SvcProxy unknown(Ipc::SvcProxy::HostPort("nowhere.invalid", "1"), Ipc::Timeouts());
    unknown.setResolver([&](const Ipc::SvcProxy::HostPort& endpoint, Ipc::SvcProxy::ResolveAnswer answer) {
        remember(endpoint);
        // This answer comes from within the resolver call itself, the other one from a separate
        // thread; the proxy has to take both.
        answer(boost::asio::error::host_not_found, {});
    });
    unknown.sendCmd(echo("unknown", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));
    // Destroying a std::thread that is still joinable ends the process, so each is joined before
    // the vector goes.
    for (std::thread& thread : answering)
        thread.join();

    const Events events = recorder->events();
    EXPECT_EQ(events[0], "found");
    EXPECT_EQ(events[1].rfind("Echo request failed. IPC error Host not found", 0), 0u) << events[1];
    EXPECT_EQ(asked, (std::vector<std::string>{"server.invalid", "nowhere.invalid"}));
}

// Work posted to the IO thread runs there with its processor alive, and what it throws
// ends where the procedure hears of failures; a throw of another kind runs the handler,
// or, without one, leaves the loop, which the pool enters again: the proxy keeps working.
TEST(Proxy, PostedWorkRunsOnTheIoThreadAndItsFailuresReachTheProcessor)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server.port());
    proxy->sendCmd(echo("connects", recorder));
    ASSERT_TRUE(recorder->waitForEvents(1));

    // A weak reference watches the processor without keeping it alive. Once the block below ends,
    // only what the proxy holds can do that.
    std::weak_ptr<Recorder> held;
    std::atomic<bool> onIoThread{false}, heldWhileRunning{false}, handlerRan{false};
    {
        auto holder = std::make_shared<Recorder>();
        held = holder;
        proxy->postToPrxtThread(holder, [&] {
            onIoThread = boost::this_thread::get_id() == proxy->threadId();
            heldWhileRunning = !held.expired();
            throw std::runtime_error("posted work failed");
        });
    }
    // An int is not a std::exception, so this throw goes to the handler passed as third argument.
    proxy->postToPrxtThread(recorder, [] { throw 42; }, [&] { handlerRan = true; });
    proxy->postToPrxtThread(recorder, [] { throw 43; });
    // Its reply has to be read on the IO thread, so its arrival shows the loop running again after
    // the throws.
    proxy->sendCmd(echo("after the throws", recorder));
    ASSERT_TRUE(recorder->waitForEvents(2));
    EXPECT_TRUE(onIoThread);
    EXPECT_TRUE(heldWhileRunning);
    // The reference to the processor is dropped once the work has ended, also when it ended by a
    // throw.
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(handlerRan);
    // The thrown ints leave no entry here: unlike a std::exception, they are not reported to the
    // processor.
    EXPECT_EQ(recorder->events(), (Events{"connects", "after the throws"}));

    // A recorder of its own receives just this failure, so the exact list shows that what()
    // arrives once and unchanged.
    auto failing = std::make_shared<Recorder>();
    proxy->postToPrxtThread(failing, [] { throw std::runtime_error("posted work failed"); });
    ASSERT_TRUE(failing->waitForEvents(1));
    EXPECT_EQ(failing->events(), (Events{"posted work failed"}));
}

} // namespace
} // namespace ipctest
