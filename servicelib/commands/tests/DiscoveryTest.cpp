// Discovery between endpoints of this process: on 127.0.0.1 with a free port, and with
// the real group and port inside a private network namespace made for the test. No
// datagram leaves through the machine's own interfaces.
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/DiscoveryCli.h"
#include "servicelib/commands/ServiceCmds.h"
#include "tests/support/net/LoopbackPorts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace Ipc;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

constexpr auto WAIT_LIMIT = std::chrono::seconds(10);
constexpr const char* INSIDE_NAMESPACE = "VL_DISCOVERY_TEST_IN_NETNS";

// An event loop on its own threads for the length of a test.
class Loop {
public:
    explicit Loop(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { io.run(); });
    }
    ~Loop()
    {
        guard_.reset();
        for (std::thread& t : threads_)
            t.join();
    }
    asio::io_context io;

private:
    asio::executor_work_guard<asio::io_context::executor_type> guard_{io.get_executor()};
    std::vector<std::thread> threads_;
};

// Records every GuiFwd with the time it arrived.
class FwdRecorder : public CmdProcessorVLSvcI {
public:
    struct Got {
        std::string params;
        Clock::time_point at;
    };

    void dispatch(std::shared_ptr<CmdI> cmd) override { cmd->accept(*this); }
    void visit(GuiFwd& cmd) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        got_.push_back({cmd.params().dump(), Clock::now()});
        cv_.notify_all();
    }
    bool waitForOne()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, WAIT_LIMIT, [this] { return !got_.empty(); });
    }
    std::vector<Got> got()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Got> got_;
};

// Answers every request with {"host", "port"}, as the service does, and counts them.
class Responder {
public:
    Responder(asio::io_context& io, bool ipv4, const DiscoveryBase::Options& options, int port)
        : endpoint_(io, ipv4, options), port_(port)
    {
        listen();
    }
    int requests() const { return requests_; }

private:
    void listen()
    {
        endpoint_.recv([this](const json::Object& msg) {
            if (DiscoveryBase::isReq(msg)) {
                ++requests_;
                json::Object answer;
                answer[DiscoveryBase::SVC_HOST_FLD_NAME] = "svc.example";
                answer[DiscoveryBase::SVC_PORT_FLD_NAME] = port_;
                endpoint_.send(answer);
            }
            listen();
        });
    }

    DiscoveryBase endpoint_;
    int port_;
    std::atomic<int> requests_{0};
};

// Both families on loopback only: IPv4 joins and sends on 127.0.0.1; IPv6 is pinned to
// the loopback interface, where it cannot send, so it only ever times out.
DiscoveryCli::Options loopbackOptions(std::uint16_t port)
{
    DiscoveryCli::Options options;
    options.ipv4.port = port;
    options.ipv4.ipv4Interface = asio::ip::make_address_v4("127.0.0.1");
    options.ipv6.port = port;
    options.ipv6.ipv6InterfaceIndex = if_nametoindex("lo");
    return options;
}

void sendRaw(std::uint16_t port, const std::string& bytes)
{
    asio::io_context io;
    asio::ip::udp::socket s(io, asio::ip::udp::v4());
    s.send_to(asio::buffer(bytes), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

double secondsSince(Clock::time_point start, Clock::time_point at)
{
    return std::chrono::duration<double>(at - start).count();
}

TEST(Discovery, WithoutAnswerTheProcessorGetsOneEmptyObjectAfterTheLimit)
{
    const std::uint16_t port = testnet::freeUdpPort();
    Loop loop(2);
    auto recorder = std::make_shared<FwdRecorder>();
    DiscoveryCli client(recorder, loop.io, loopbackOptions(port));
    const auto start = Clock::now();
    client.start();  // its own request loops back at once and must not count as an answer

    ASSERT_TRUE(recorder->waitForOne());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second GuiFwd would show here
    const auto got = recorder->got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].params, "{}");
    EXPECT_GE(secondsSince(start, got[0].at), 1.9);
}

TEST(Discovery, TwoAnswersGiveOneGuiFwdWithTheFirst)
{
    const std::uint16_t port = testnet::freeUdpPort();
    Loop loop(2);
    const DiscoveryCli::Options options = loopbackOptions(port);
    Responder first(loop.io, true, options.ipv4, 41000);
    Responder second(loop.io, true, options.ipv4, 41000);
    auto recorder = std::make_shared<FwdRecorder>();
    DiscoveryCli client(recorder, loop.io, options);
    client.start();

    ASSERT_TRUE(recorder->waitForOne());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto got = recorder->got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].params, R"({"host":"svc.example","port":41000})");
}

TEST(Discovery, ResponderKeepsAnsweringAfterJunkAndOversizedDatagrams)
{
    const std::uint16_t port = testnet::freeUdpPort();
    Loop loop(2);
    const DiscoveryCli::Options options = loopbackOptions(port);
    Responder responder(loop.io, true, options.ipv4, 41001);

    const std::string padded = "{\"#req\":true" + std::string(DiscoveryBase::MAX_RCV_LENGTH, ' ') + "}";
    for (const std::string& junk : {std::string("not json"), std::string("[1]"), std::string(), padded})
        sendRaw(port, junk);

    auto recorder = std::make_shared<FwdRecorder>();
    DiscoveryCli client(recorder, loop.io, options);
    client.start();
    ASSERT_TRUE(recorder->waitForOne());
    EXPECT_EQ(recorder->got()[0].params, R"({"host":"svc.example","port":41001})");
    EXPECT_EQ(responder.requests(), 1);  // the oversized request was not taken for one
}

// Datagrams keep arriving on two loop threads while the test thread closes.
TEST(Discovery, NoCallbackRunsAfterClose)
{
    const std::uint16_t port = testnet::freeUdpPort();
    Loop loop(2);
    DiscoveryBase::Options options;
    options.port = port;
    options.ipv4Interface = asio::ip::make_address_v4("127.0.0.1");

    std::atomic<bool> closeReturned{false};
    std::atomic<int> late{0};
    std::atomic<int> calls{0};
    DiscoveryBase listener(loop.io, true, options);
    std::function<void(const json::Object&)> onMsg = [&](const json::Object&) {
        ++calls;
        if (closeReturned)
            ++late;
        listener.recv(onMsg);
    };
    listener.recv(onMsg);

    std::atomic<bool> stop{false};
    std::thread spammer([&] {
        while (!stop)
            sendRaw(port, R"({"#req":true})");
    });
    const auto deadline = Clock::now() + WAIT_LIMIT;
    while (calls < 20 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    listener.close();
    closeReturned = true;
    EXPECT_FALSE(listener.isOpen());
    listener.send(DiscoveryBase::makeReq());
    listener.recv(onMsg);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    spammer.join();

    EXPECT_GE(calls.load(), 20);
    EXPECT_EQ(late.load(), 0);
}

TEST(Discovery, DestroyedClientHandsNothingOver)
{
    const std::uint16_t port = testnet::freeUdpPort();
    Loop loop(2);
    const DiscoveryCli::Options options = loopbackOptions(port);
    Responder responder(loop.io, true, options.ipv4, 41002);
    auto recorder = std::make_shared<FwdRecorder>();
    {
        DiscoveryCli client(recorder, loop.io, options);
        client.start();
    }
    const std::size_t atDestruction = recorder->got().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder->got().size(), atDestruction);
    EXPECT_LE(atDestruction, 1u);
}

TEST(Discovery, RequestsAreRecognisedTolerantly)
{
    EXPECT_EQ(DiscoveryBase::makeReq().dump(), R"({"#req":true})");
    EXPECT_TRUE(DiscoveryBase::isReq(json::strToObject(R"({"#req":true,"x":1})")));
    for (const char* other : {"{}", R"({"#req":1})", R"({"#req":"true"})", R"({"host":"h","port":1})"})
        EXPECT_FALSE(DiscoveryBase::isReq(json::strToObject(other))) << other;
}

// --- Inside a private network namespace: the real group addresses and port.

// Runs a program (no shell) and gives its exit code, -1 when it could not be run or
// did not end within the limit. A quiet program's output goes to /dev/null.
int run(const std::vector<std::string>& args, char** env = environ, bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeFile(const char* path, const char* text)
{
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f);
}

// Loopback carries IPv4 multicast through a route of the group range; IPv6 multicast
// needs a multicast-capable link, so a veth pair stands in for the LAN.
void setUpNamespaceNetwork()
{
    ASSERT_TRUE(writeFile("/proc/sys/net/ipv6/conf/all/accept_dad", "0"));
    ASSERT_TRUE(writeFile("/proc/sys/net/ipv6/conf/default/accept_dad", "0"));
    ASSERT_EQ(run({"ip", "link", "set", "lo", "up"}), 0);
    ASSERT_EQ(run({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}), 0);
    ASSERT_EQ(run({"ip", "link", "add", "vldisc0", "type", "veth", "peer", "name", "vldisc1"}), 0);
    ASSERT_EQ(run({"ip", "link", "set", "vldisc0", "up"}), 0);
    ASSERT_EQ(run({"ip", "link", "set", "vldisc1", "up"}), 0);
    // The kernel gives a link its IPv6 link-local address a moment after it comes up;
    // until then an IPv6 send on it fails, so wait (bounded) for both ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream addresses("/proc/net/if_inet6");
        const std::string table((std::istreambuf_iterator<char>(addresses)), std::istreambuf_iterator<char>());
        if (table.find("vldisc0") != std::string::npos && table.find("vldisc1") != std::string::npos)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the veth pair got no IPv6 address";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void realDefaultsInsideNamespace()
{
    setUpNamespaceNetwork();
    if (::testing::Test::HasFatalFailure())
        return;
    Loop loop(2);

    // Each family on its own reaches its responder on the real group and port.
    for (const bool ipv4 : {false, true}) {
        Responder responder(loop.io, ipv4, DiscoveryBase::Options(), 45678);
        auto recorder = std::make_shared<FwdRecorder>();
        DiscoveryCli client(recorder, loop.io);
        client.start();
        ASSERT_TRUE(recorder->waitForOne()) << (ipv4 ? "IPv4" : "IPv6");
        const auto got = recorder->got();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].params, R"({"host":"svc.example","port":45678})") << (ipv4 ? "IPv4" : "IPv6");
        EXPECT_GE(responder.requests(), 1) << (ipv4 ? "IPv4" : "IPv6");
    }
    {
        // Both families answer; the processor still gets exactly one GuiFwd. (The client
        // may end before its second request leaves, so only one responder must have seen it.)
        Responder v6(loop.io, false, DiscoveryBase::Options(), 45678);
        Responder v4(loop.io, true, DiscoveryBase::Options(), 45678);
        auto recorder = std::make_shared<FwdRecorder>();
        DiscoveryCli client(recorder, loop.io);
        client.start();
        ASSERT_TRUE(recorder->waitForOne());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto got = recorder->got();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].params, R"({"host":"svc.example","port":45678})");
        EXPECT_GE(v6.requests() + v4.requests(), 1);
    }
    {
        // Another client's request on each family restarts each endpoint's limit.
        auto recorder = std::make_shared<FwdRecorder>();
        DiscoveryCli client(recorder, loop.io);
        DiscoveryBase otherV6(loop.io, false);
        DiscoveryBase otherV4(loop.io, true);
        const auto start = Clock::now();
        client.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        otherV6.send(DiscoveryBase::makeReq());
        otherV4.send(DiscoveryBase::makeReq());
        ASSERT_TRUE(recorder->waitForOne());
        const auto got = recorder->got();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].params, "{}");
        EXPECT_GE(secondsSince(start, got[0].at), 3.1);
    }
}

TEST(DiscoveryNamespace, RealGroupsAndPort)
{
    if (std::getenv(INSIDE_NAMESPACE)) {
        realDefaultsInsideNamespace();
        return;
    }
    if (run({"unshare", "-rn", "true"}) != 0)
        GTEST_SKIP() << "unshare -rn is not permitted here: the discovery test with the real group addresses "
                        "needs a private network namespace and is skipped";
    if (run({"unshare", "-rn", "ip", "link", "show", "lo"}, environ, true) != 0)
        GTEST_SKIP() << "the ip tool is missing: the private network namespace cannot be set up";

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.emplace_back(*e);
    envText.push_back(std::string(INSIDE_NAMESPACE) + "=1");
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const int code = run({"unshare", "-rn", self, "--gtest_filter=DiscoveryNamespace.RealGroupsAndPort"}, env.data());
    EXPECT_EQ(code, 0) << "the test inside the namespace failed (its output is above)";
}

} // namespace
