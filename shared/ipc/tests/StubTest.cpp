// The server stub: ordering, read-ahead, broken and misbehaving clients, idle sweep, stop.
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/tests/RawSocket.h"
#include "shared/ipc/tests/TestCommands.h"

#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/TestSupport.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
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

// An owner answers through its pointer to the stub, set once the constructor returned:
// until the owner starts the stub, a waiting client's command must not reach it.
TEST(Stub, NoCommandReachesTheOwnerBeforeItStartsTheStub)
{
    std::atomic<int> made{0};
    Ipc::SvcStub stub(
        0, true,
        [&made](std::uint8_t) -> std::shared_ptr<Ipc::CmdI> {
            ++made;
            return std::make_shared<Ipc::PingPong>();
        },
        600);
    RawConn early("127.0.0.1", stub.port());
    early.sendAll(ping());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(made.load(), 0);

    stub.start();
    std::string answer;
    ASSERT_TRUE(early.readExact(1, answer));
    EXPECT_EQ(answer, std::string(1, char(Ipc::wire::PING_ALIVE)));
    stub.start();
    EXPECT_TRUE(pingOver(early)) << "a second start changes nothing";
    EXPECT_EQ(made.load(), 2);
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

inline constexpr std::uint8_t LATE_TAG = 20;

// A command whose request is complete only when the test says so, as one whose last
// bytes arrive late.
class LateCmd : public Ipc::CmdI {
public:
    explicit LateCmd(std::shared_ptr<Ipc::CmdProcessorI> processor) : CmdI(LATE_TAG, std::move(processor)) {}
    const char* name() const override { return "Late"; }
    void readReq() override {}
    void finishRequest()
    {
        auto self = shared_from_this();
        broker().onOneDirectionDone(self);
    }
    void sendResp() override
    {
        auto self = shared_from_this();
        broker().sendRaw(self, &tag(), 1, [this, self] { broker().onDone(self); });
    }
    void readResp() override {}
    void accept(Ipc::CmdProcessorI&) override {}
};

class LateProcessor : public Ipc::CmdProcessorI, public Waitable {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override
    {
        note("dispatched");
        stub.load()->onRespReady(cmd);
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        note("failed");
        return false;
    }
    Events events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool waitForEvent() { return waitUntil([this] { return !events_.empty(); }); }

    std::atomic<Ipc::SvcStub*> stub{nullptr};

private:
    void note(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        }
        changed();
    }
    Events events_;
};

// The idle sweep closes a connection whose request is still incomplete; when the
// request completes afterwards, the command fails instead of being processed for a
// connection that is gone (and the stub keeps no entry for that connection).
TEST(Stub, ARequestCompletedAfterItsConnectionClosedFailsInsteadOfBeingProcessed)
{
    std::atomic<std::int64_t> now{1000};
    auto processor = std::make_shared<LateProcessor>();
    std::mutex lateMutex;
    std::shared_ptr<LateCmd> late;
    Ipc::SvcStub stub(
        0, true,
        [&](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
            if (tag == Ipc::wire::PING_TAG)
                return std::make_shared<Ipc::PingPong>();
            std::lock_guard<std::mutex> lock(lateMutex);
            late = std::make_shared<LateCmd>(processor);
            return late;
        },
        10, [&now] { return now.load(); });
    processor->stub = &stub;
    stub.start();
    // The command holds its socket, whose strand belongs to the stub: it goes first.
    struct ReleaseFirst {
        std::mutex& mutex;
        std::shared_ptr<LateCmd>& cmd;
        ~ReleaseFirst()
        {
            std::lock_guard<std::mutex> lock(mutex);
            cmd.reset();
        }
    } releaseFirst{lateMutex, late};

    RawConn client("127.0.0.1", stub.port());
    client.sendAll(std::string(1, char(LATE_TAG)));
    RawConn probe("127.0.0.1", stub.port());
    ASSERT_TRUE(pingOver(probe));
    std::shared_ptr<LateCmd> cmd;
    for (int i = 0; i < 1000 && !cmd; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(lateMutex);
        cmd = late;
    }
    ASSERT_TRUE(cmd);

    now = 1100;
    RawConn sweeper("127.0.0.1", stub.port());
    ASSERT_TRUE(pingOver(sweeper));
    ASSERT_TRUE(client.readEof());
    // The closed connection is dropped from the stub's books right after the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    boost::asio::post(stub.asio_svc(), [cmd] { cmd->finishRequest(); });
    ASSERT_TRUE(processor->waitForEvent());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(processor->events(), Events{"failed"});
    EXPECT_TRUE(pingOver(sweeper));
}

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// With every descriptor of the process in use, an accept fails at once, again and
// again: the stub pauses between tries, logs the run of failures once, and serves the
// waiting connection as soon as descriptors are free again. In a process of its own,
// whose descriptor limit it lowers.
TEST(Stub, AcceptOutOfDescriptorsPausesLogsOnceAndRecovers)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the forked process starts threads, which ThreadSanitizer forbids after a fork";
#endif
    testsupport::ScratchDir logs;
    testsupport::Child child([&] {
        Platform::inst().changeLogDir(logs.path());
        Log::setLogName("stub-out-of-descriptors");
        TestServer server;
        {
            // The log file is open before the descriptors run out.
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << "descriptors run out now" << std::endl;
        }
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        rlimit low = limit;
        low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> fillers;
        for (int fd; (fd = ::dup(client)) >= 0;)
            fillers.push_back(fd);
        ASSERT_EQ(errno, EMFILE);

        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::getrusage(RUSAGE_SELF, &after);
        for (int fd : fillers)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &limit);

        EXPECT_LT(cpuSeconds(after) - cpuSeconds(before), 0.3) << "the accept spins";
        RawConn conn(client);
        EXPECT_TRUE(pingOver(conn)) << "the waiting connection is served once descriptors are free";
        const std::string log = testsupport::readFile(Log::getLogFilePath());
        EXPECT_EQ(count(log, "IpcStub accept failed! "), 1u);
        EXPECT_EQ(count(log, "IpcStub accepting again after "), 1u);
    });
    EXPECT_TRUE(child.succeeded(std::chrono::seconds(60)));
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
