/*
 * Gives the internet tests their surroundings: a thread with its own handle, a configuration
 * without a proxy, a real tinyproxy process and a test CA. It also registers an environment that
 * turns tracing on before the first test and searches the log after the last one. Temporary files
 * go into uniquely named folders under one scratch folder, so runs do not collide.
 */
#include "shared/inet/tests/InetTestSupport.h"

#include "shared/foundation/Log.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/net/LoopbackPorts.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

namespace inettest {

namespace {

boost::filesystem::path scratch()
{
    const char* base = std::getenv("VL_PROGRAMDATA");
    auto dir = boost::filesystem::path(base ? base : "/tmp") / "inet-test";
    boost::filesystem::create_directories(dir);
    return dir;
}

// Every test program writes traces of libcurl's traffic, and at its end the log file
// must not hold any of the secrets the tests used.
class NoSecretsInLog : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_LogVerbose = true;
        Inet::g_curlDbgLog = true;
    }
    void TearDown() override
    {
        // Releases the remaining handles before the log is read, so that what they may still trace
        // while closing is searched too.
        Inet::shutdown();
        std::ifstream in(Log::getLogFilePath().string(), std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty log would pass the search below without proving anything.
        ASSERT_FALSE(log.empty()) << "the tests wrote no log";
        for (const auto& secret : {kProxyPass, kSmtpPass, kToken, kKeyData, kProxyUser + ":" + kProxyPass})
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
    }
};
// Initialising this variable registers the environment before main runs; GoogleTest owns the
// object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NoSecretsInLog);

} // namespace

void onThread(const std::function<void()>& fn)
{
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            fn();
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is kept
            // and thrown again on the caller's thread after the join. threadShutdown runs in both
            // cases.
            failure = std::current_exception();
        }
        Inet::threadShutdown();
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

Inet::InetCfg directCfg(const std::string& baseUrl)
{
    Inet::InetCfg cfg("test 1.0");
    cfg.srvUrl = cfg.srvUrl2 = baseUrl;
    cfg.useProxy = false;
    return cfg;
}

TinyProxy::TinyProxy()
{
    dir_ = (scratch() / boost::filesystem::unique_path("tinyproxy-%%%%%%")).string();
    boost::filesystem::create_directories(dir_);
    port_ = testnet::freeTcpPort();
    const std::string conf = dir_ + "/tinyproxy.conf";
    {
        // The inner block closes the stream, so the file is complete before the child reads it.
        std::ofstream out(conf);
        out << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Critical\nMaxClients 20\n"
            << "BasicAuth " << kProxyUser << " " << kProxyPass << "\n";
        if (::geteuid() == 0)
            out << "User nobody\nGroup nogroup\n";
    }
    // The -d option keeps tinyproxy in the foreground, so pid_ is the proxy itself and the
    // destructor's signals reach it.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!testnet::accepts(port_)) {
        // waitpid returns the pid once the child has ended, for instance with 127 when exec
        // failed; the test then stops at once instead of polling for 10 s.
        if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, nullptr, WNOHANG) == pid_)
            throw std::runtime_error("tinyproxy did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TinyProxy::~TinyProxy()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Zero means the child still runs. After 5 s it is killed, and the blocking waitpid then
        // reaps it so that no zombie stays behind.
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(dir_, ignored);
}

vlopsim::TlsFiles testCa(const std::string& name)
{
    return vlopsim::makeTestCa(scratch() / boost::filesystem::unique_path("ca-" + name + "-%%%%%%"));
}

} // namespace inettest
