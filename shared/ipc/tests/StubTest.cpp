// The server stub: ordering, read-ahead, broken and misbehaving clients, idle sweep, stop.
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/tests/RawSocket.h"
#include "shared/ipc/tests/TestCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ipctest {
namespace {

using Events = std::vector<std::string>;

std::unique_ptr<Ipc::SvcProxy> proxyTo(const TestServer& server)
{
    return std::make_unique<Ipc::SvcProxy>(Ipc::SvcProxy::HostPort("127.0.0.1", std::to_string(server.port())),
                                           Ipc::Timeouts());
}

std::string echoRequest(const std::string& text, const char* mode)
{
    return requestFrame(ECHO_TAG, std::string("{\"text\":\"") + text + "\",\"mode\":\"" + mode + "\"}");
}

std::string ping() { return std::string(1, char(Ipc::wire::PING_TAG)); }

// A ping exchange on a raw connection: true when answered.
bool pingOver(RawConn& conn)
{
    conn.sendAll(ping());
    std::string answer;
    return conn.readExact(1, answer) && answer == std::string(1, char(Ipc::wire::PING_ALIVE));
}

TEST(Stub, ResponsesLeaveInRequestOrderWhateverOrderProcessorsFinish)
{
    TestServer server;
    auto recorder = std::make_shared<Recorder>();
    auto proxy = proxyTo(server);
    proxy->sendCmd(std::make_shared<EchoCmd>("first", Mode::Hold, recorder));
    proxy->sendCmd(std::make_shared<EchoCmd>("second", Mode::Hold, recorder));
    proxy->sendCmd(std::make_shared<Ipc::PingPong>(recorder));
    ASSERT_TRUE(server.processor->waitForHeld(2));
    // The ping behind the slow commands is read ahead but answered only after them.
    ASSERT_TRUE(server.processor->waitUntil([&] { return server.tags().size() == 3; }));
    server.processor->release(1);
    server.processor->release(0);
    ASSERT_TRUE(recorder->waitForEvents(3));
    EXPECT_EQ(recorder->events(), (Events{"first", "second", "ping alive"}));
}

TEST(Stub, RefusedTagClosesOnlyThatConnection)
{
    TestServer server;
    RawConn other("127.0.0.1", server.port());
    ASSERT_TRUE(pingOver(other));
    RawConn refused("127.0.0.1", server.port());
    refused.sendAll(std::string(1, char(77)));
    EXPECT_TRUE(refused.readEof());
    EXPECT_TRUE(pingOver(other));
}

// A client that leaves while its command is processed: the late answer fails to be
// written and the processor hears of it once; the stub goes on.
TEST(Stub, ClientGoneWhileItsCommandIsProcessed)
{
    TestServer server;
    {
        RawConn client("127.0.0.1", server.port());
        client.sendAll(echoRequest("late", "hold"));
        ASSERT_TRUE(server.processor->waitForHeld(1));
        // A reset, not a plain close: the late answer must fail to be written even when
        // the stub has not yet read the end of the stream (a loaded machine).
        client.reset();
    }
    RawConn other("127.0.0.1", server.port());
    ASSERT_TRUE(pingOver(other));
    server.processor->release(0);
    ASSERT_TRUE(server.processor->waitForErrors(1));
    const Events errors = server.processor->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Echo request failed. ", 0), 0u) << errors[0];
    EXPECT_TRUE(pingOver(other));
}

// Faults while answering (a processor that throws, a response that is not valid
// UTF-8) end only the affected connection; no peer input ends the process.
TEST(Stub, AnsweringFaultsEndOnlyTheirConnection)
{
    struct Case {
        const char* mode;
        const char* error;
    };
    const Case cases[] = {
        {"throw", "Echo request failed. Terminating client connection due to processing error"},
        {"badutf8", "Echo request failed. Failed to serialize response - JSON serialization failed (invalid UTF8 string?)"},
    };
    TestServer server;
    RawConn other("127.0.0.1", server.port());
    std::size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RawConn client("127.0.0.1", server.port());
        client.sendAll(echoRequest("x", c.mode));
        EXPECT_TRUE(client.readEof());
        ASSERT_TRUE(server.processor->waitForErrors(++failures));
        EXPECT_EQ(server.processor->errors().back(), c.error);
        EXPECT_TRUE(pingOver(other));
    }
}

// A client that pipelines without reading answers gets at most 64 commands read
// ahead; the rest wait in the socket until earlier ones finish.
TEST(Stub, ReadAheadStopsAtTheConnectionsPendingLimit)
{
    TestServer server;
    RawConn flood("127.0.0.1", server.port());
    std::string burst;
    for (int i = 0; i < 100; ++i)
        burst += echoRequest(std::to_string(i), "hold");
    flood.sendAll(burst);
    ASSERT_TRUE(server.processor->waitForHeld(Ipc::SvcStub::MAX_PENDING_PER_CONNECTION));
    // Give an unbounded reader the chance to overrun the limit before checking.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.processor->heldCount(), Ipc::SvcStub::MAX_PENDING_PER_CONNECTION);

    server.processor->releaseAll();
    ASSERT_TRUE(server.processor->waitForHeld(100));
    server.processor->releaseAll();
    for (int i = 0; i < 100; ++i) {
        std::string body;
        ASSERT_TRUE(flood.readResponse(body)) << i;
        EXPECT_EQ(body, "{\"text\":\"" + std::to_string(i) + "\"}");
    }
}

// Idle limit 10 s. Two connections accepted at 1000 do nothing more. An accept at
// 1006 sweeps (nothing idle yet); one at 1011 does not sweep, since the last sweep is
// less than half the limit ago, so both survive although idle; one at 1012 sweeps and
// closes the one still idle, not the one used at 1011.
TEST(Stub, IdleSweepRunsOnAcceptAtMostEveryHalfLimit)
{
    std::atomic<std::int64_t> now{1000};
    TestServer server(true, 10, [&now] { return now.load(); });
    RawConn used("127.0.0.1", server.port());
    RawConn idle("127.0.0.1", server.port());
    RawConn probe("127.0.0.1", server.port());
    ASSERT_TRUE(pingOver(probe));  // accepts are handled in order: the two above are in

    now = 1006;
    RawConn c("127.0.0.1", server.port());
    ASSERT_TRUE(pingOver(c));
    now = 1011;
    RawConn d("127.0.0.1", server.port());
    ASSERT_TRUE(pingOver(d));
    ASSERT_TRUE(pingOver(used));
    now = 1012;
    RawConn e("127.0.0.1", server.port());
    ASSERT_TRUE(pingOver(e));
    EXPECT_TRUE(idle.readEof());
    EXPECT_TRUE(pingOver(used));
}

TEST(Stub, StopEndsConnectionsAndUnansweredCommandsAndHappensOnce)
{
    TestServer server;
    RawConn client("127.0.0.1", server.port());
    client.sendAll(echoRequest("never", "hold"));
    ASSERT_TRUE(server.processor->waitForHeld(1));
    EXPECT_TRUE(server.stub->signalStop());
    EXPECT_FALSE(server.stub->signalStop());
    EXPECT_TRUE(client.readEof());
    server.stub->waitToFinish();
    EXPECT_THROW(RawConn("127.0.0.1", server.port()), std::runtime_error);
}

TEST(Stub, DualStackListenerServesBothFamilies)
{
    std::unique_ptr<TestServer> server;
    try {
        server = std::make_unique<TestServer>(false);
        RawConn probe("::1", server->port());
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    RawConn v4("127.0.0.1", server->port());
    RawConn v6("::1", server->port());
    EXPECT_TRUE(pingOver(v4));
    EXPECT_TRUE(pingOver(v6));
}

} // namespace
} // namespace ipctest
