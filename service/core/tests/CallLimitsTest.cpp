/*
 * Checks the time bounds that callLimits derives from the service's file and how real requests
 * behave once applyCallLimits has set them. The fixture writes a small settings file and builds a
 * Config from it. Requests go to operator simulators through the internet client of the test's
 * thread, which a test sets up with init and TearDown shuts down. Where a second simulator plays
 * the proxy, the journals show which way a request went.
 */
#include "service/core/CallLimits.h"
#include "service/core/Config.h"
#include "service/core/tests/OwnLog.h"
#include "shared/inet/InetExc.h"
#include "shared/inet/Request.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/TempDir.h"
#include "tools/vlopsim/OpSim.h"
#include "tests/support/svcstub/TestWait.h"
#include "shared/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using VLSvc::OperatorCall;

class CallLimitsTest : public testing::Test, private OwnLog {
protected:
    VLSvc::Config configWith(const std::string& json)
    {
        const auto file = dir_.path() / "VLService.json";
        // The stream is a temporary, so the file is flushed and closed before Config reads it. A
        // repeated call overwrites the previous file.
        std::ofstream(file) << json;
        return VLSvc::Config(boost::filesystem::path(file.string()));
    }

    static Inet::InetCfg directCfg(const std::string& url)
    {
        Inet::InetCfg cfg(VLSvc::Config::APP_VERSION);
        // Both addresses name the same simulator, so a switch to the alternative one would end up
        // there as well.
        cfg.srvUrl = cfg.srvUrl2 = url;
        cfg.useProxy = false;
        return cfg;
    }

    // The client belongs to the thread, and the tests of one process share a thread; without this
    // a test would inherit the previous one's settings.
    void TearDown() override { Inet::threadShutdown(); }

    testfs::TempDir dir_;
};

TEST_F(CallLimitsTest, EachCallKindGetsItsBoundsFromTheSettings)
{
    struct Case {
        const char* file;
        OperatorCall call;
        std::chrono::milliseconds connect;
        std::chrono::milliseconds deadline;
        long lowSpeedBytes;
        std::chrono::seconds lowSpeedTime;
    };
    // An upload has no total limit (0s), even when InetRequestTimeoutSecs is 9; the low-speed rule
    // bounds it instead. UploadLowSpeedSecs in turn reaches only the upload, 33 s here, while the
    // other kinds keep 60 s.
    const Case cases[] = {
        {"{}", OperatorCall::Post, 15s, 55s, 1, 60s},
        {"{}", OperatorCall::Upload, 15s, 0s, 1, 60s},
        {"{}", OperatorCall::Email, 15s, 55s, 1, 60s},
        {R"({"InetConnectTimeoutSecs":4,"InetRequestTimeoutSecs":9,"UploadLowSpeedSecs":33})", OperatorCall::Post, 4s,
         9s, 1, 60s},
        {R"({"InetConnectTimeoutSecs":4,"InetRequestTimeoutSecs":9,"UploadLowSpeedSecs":33})", OperatorCall::Upload, 4s,
         0s, 1, 33s},
        {R"({"InetConnectTimeoutSecs":4,"InetRequestTimeoutSecs":9,"UploadLowSpeedSecs":33})", OperatorCall::Email, 4s,
         9s, 1, 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " call " + std::to_string(static_cast<int>(c.call)));
        const auto limits = VLSvc::callLimits(configWith(c.file), c.call);
        EXPECT_EQ(limits.connectTimeout, c.connect);
        EXPECT_EQ(limits.deadline, c.deadline);
        EXPECT_EQ(limits.lowSpeedBytes, c.lowSpeedBytes);
        EXPECT_EQ(limits.lowSpeedTime, c.lowSpeedTime);
    }
}

TEST_F(CallLimitsTest, APostTheServerHoldsFailsAfterTheTotalLimit)
{
    vlopsim::OpSim sim({});
    const VLSvc::Config cfg = configWith(R"({"InetRequestTimeoutSecs":1})");
    Inet::ThreadInet::inst().init(directCfg(sim.baseUrl()), {.web = true});
    // The answer is held for 20 s against a total limit of 1 s, so only the limit can end the call
    // early.
    sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 20s});
    Inet::PostRequest post(sim.baseUrl() + "rpc", Inet::jsonRpcEnvelope("ping", json::Object()));
    VLSvc::applyCallLimits(post, cfg, OperatorCall::Post);
    const auto start = std::chrono::steady_clock::now();
    try {
        post.make();
        ADD_FAILURE() << "the held post succeeded";
    } catch (const Inet::Exc& e) {
        // 28 is libcurl's code for a timed-out operation; another failure, such as a refused
        // connection, must not pass for it.
        EXPECT_NE(std::string(e.what()).find("code 28"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 100 ms for timer inaccuracy. The upper one lies far below the 20 s
    // hold and the default limit of 55 s, so neither can be what ended the call.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
    sim.releaseHeld();
}

TEST_F(CallLimitsTest, AHandleMadeBeforeAProxyChangeIsRebuilt)
{
    // The proxy is a second simulator on loopback: a request that reaches it went
    // through the proxy. No proxy bypass from the environment may interfere.
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    vlopsim::OpSim server({});
    vlopsim::OpSim proxy({});
    const VLSvc::Config cfg = configWith("{}");
    Inet::InetCfg inet = directCfg(server.baseUrl());
    // Both calls use the same thread and the same address, which leaves the proxy settings as the
    // only difference between them.
    auto get = [&] {
        Inet::GetRequest req(server.baseUrl() + "x");
        VLSvc::applyCallLimits(req, cfg, OperatorCall::Post);
        try {
            req.make();
        } catch (const Inet::Exc&) {
            // The proxy may answer an absolute target with an error; only who saw it counts.
        }
    };
    Inet::ThreadInet::inst().init(inet, {.web = true});
    get();
    EXPECT_EQ(server.journal().size(), 1u);
    EXPECT_EQ(proxy.journal().size(), 0u);

    // The same thread (as a command-server thread that outlives a restart) is set up
    // again with the new settings.
    inet.useProxy = true;
    inet.useDefaultProxy = false;
    inet.proxyUri = "http://127.0.0.1:" + std::to_string(proxy.port());
    // No threadShutdown in between: init itself has to notice the changed settings, or the second
    // request would still go directly to the server.
    Inet::ThreadInet::inst().init(inet, {.web = true});
    get();
    // Still one entry: the second request did not reach the server directly.
    EXPECT_EQ(server.journal().size(), 1u);
    ASSERT_EQ(proxy.journal().size(), 1u);
    // An HTTP proxy receives the absolute address as its target, so the server's port must appear
    // in it.
    EXPECT_NE(proxy.journal().front().target.find(std::to_string(server.port())), std::string::npos)
        << proxy.journal().front().target;
}

TEST_F(CallLimitsTest, TheTrafficTraceShowsNoTokenOrPassword)
{
    vlopsim::OpSim server({});
    vlopsim::OpSim proxy({});
    const VLSvc::Config cfg = configWith(R"({"ExtraLog":true,"ExtraLogInet":true})");
    // Building the Config from this file is what switches both process-wide flags on; without them
    // there would be no trace to search.
    ASSERT_TRUE(g_LogVerbose && Inet::g_curlDbgLog);
    Inet::InetCfg inet = directCfg(server.baseUrl());
    inet.useProxy = true;
    inet.useDefaultProxy = false;
    inet.proxyUri = "http://127.0.0.1:" + std::to_string(proxy.port());
    inet.authenticateWithProxy = true;
    inet.useAccountCredentials = false;
    // Basic sends the user name and password in a header, merely base64-encoded, so a raw traffic
    // trace would reveal them.
    inet.proxyAuthMethod = "Basic";
    inet.proxyUserName = "proxy-user";
    inet.proxyPassword = "proxy-pass-77";
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Created before the request so that the trace falls into the part of the log it covers.
    vltest::LogTail log;
    Inet::ThreadInet::inst().init(inet, {.web = true});
    Inet::PostRequest post(server.baseUrl() + "rpc",
                           Inet::jsonRpcEnvelope("ping", json::Object{{"token", "token-secret-55"}}));
    VLSvc::applyCallLimits(post, cfg, OperatorCall::Post);
    try {
        post.make();
    } catch (const Inet::Exc&) {
        // Only what was logged counts here.
    }
    // Switched off before the next assertion, which may leave the test early; the flags are global
    // and would otherwise affect later tests.
    g_LogVerbose = false;
    Inet::g_curlDbgLog = false;
    ASSERT_EQ(proxy.journal().size(), 1u);
    const std::string text = log.text();
    // Proves that a trace was written at all; the search for secrets below would pass on an empty
    // log too.
    EXPECT_NE(text.find("Inet debug"), std::string::npos) << "no traffic trace:\n" << text;
    for (const char* secret : {"proxy-pass-77", "token-secret-55", "cHCrvVjhqSGacvqnau21qB6aDDYzAIl9"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " logged:\n" << text;
}

} // namespace
