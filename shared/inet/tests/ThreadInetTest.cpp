/*
 * Checks the curl handle behind the requests: when init keeps or replaces it, which connections
 * are shared, how text is URL-encoded, and which CA and proxy apply. The handle belongs to its
 * thread, so the tests work through onThread, which starts with a fresh one and rethrows what a
 * request threw. Much of the proof comes from the simulator's journal, where a request stopped on
 * the way leaves no entry. CA and proxy cases use environment variables of the whole process,
 * which have to be set before init and cleared afterwards.
 */
#include "shared/inet/Request.h"
#include "shared/inet/ThreadInet.h"
#include "shared/inet/tests/InetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace inettest;
using Inet::InitMode;
using Inet::ThreadInet;

constexpr InitMode kWeb{true, false, false};
constexpr InitMode kEmail{false, true, false};

TEST(ThreadInet, SameSettingsKeepTheHandleChangedSettingsForceAndSwitchRebuildIt)
{
    vlopsim::OpSim sim({});
    onThread([&] {
        ThreadInet& inet = ThreadInet::inst();
        EXPECT_EQ(&inet, &ThreadInet::inst());
        EXPECT_EQ(inet.handle(), nullptr);

        // init returns the mode that was in force before the call; on a fresh thread that is one
        // that is not set up.
        InitMode before = inet.init(directCfg(sim.baseUrl()), kWeb);
        EXPECT_FALSE(before.isSetUp());
        CURL* first = inet.handle();
        ASSERT_NE(first, nullptr);

        // The same settings and web flag: the handle stays.
        before = inet.init(directCfg(sim.baseUrl()), kWeb);
        EXPECT_TRUE(before.web);
        EXPECT_EQ(inet.handle(), first);

        // Changed settings, same web flag: the handle follows them (here a proxy on a
        // port where nobody listens), and the first mode comes back.
        Inet::InetCfg other = directCfg(sim.baseUrl());
        other.useProxy = true;
        other.useDefaultProxy = false;
        other.proxyUri = "http://127.0.0.1:1";
        before = inet.init(other, kWeb);
        EXPECT_TRUE(before.web);
        // Checked through a request and not by comparing pointers, because a rebuilt handle may
        // land at the old address.
        Inet::GetRequest viaProxy(sim.baseUrl() + "via-the-new-proxy");
        EXPECT_THROW(viaProxy.make(), Inet::Exc);
        EXPECT_EQ(sim.journal().size(), 0u) << "the request went around the new proxy";
        inet.init(directCfg(sim.baseUrl()), kWeb);
        Inet::GetRequest direct(sim.baseUrl() + "direct-again");
        EXPECT_NO_THROW(direct.make());

        inet.init(directCfg(sim.baseUrl()), InitMode{true, false, true});
        EXPECT_NE(inet.handle(), nullptr);
        EXPECT_TRUE(inet.mode().web);

        before = inet.init(directCfg(sim.baseUrl()), kEmail);
        EXPECT_TRUE(before.web);
        EXPECT_TRUE(inet.mode().email);
    });
}

TEST(ThreadInet, WebHandlesShareConnectionsAndEmailModeUsesNeitherShareNorProxy)
{
    vlopsim::OpSim sim({});
    // Each call runs on a thread that has ended before the next begins, so a connection seen twice
    // must have outlived the thread that opened it.
    auto get = [&](InitMode mode, Inet::InetCfg cfg) {
        onThread([&] {
            ThreadInet::inst().init(cfg, mode);
            Inet::GetRequest req(sim.baseUrl() + "ping");
            req.make();
        });
    };
    get(kWeb, directCfg(sim.baseUrl()));
    get(kWeb, directCfg(sim.baseUrl()));
    // A proxy that does not exist: the e-mail mode must go straight to the server.
    Inet::InetCfg proxied = directCfg(sim.baseUrl());
    proxied.useProxy = true;
    proxied.useDefaultProxy = false;
    proxied.proxyUri = "http://127.0.0.1:1";
    get(kEmail, proxied);

    const auto journal = sim.journal();
    // Nobody listens on the proxy's port, so the third request would have thrown had the e-mail
    // mode used it.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[1].connection, journal[0].connection) << "the second thread reuses the shared connection";
    EXPECT_NE(journal[2].connection, journal[0].connection) << "e-mail mode has its own connections";
}

TEST(ThreadInet, UrlEncodingMatchesPythonQuoteWithNothingSafe)
{
    struct Case {
        // std::string and not const char*, so that the row with an embedded zero byte keeps all 3
        // bytes.
        std::string in, out;
    } cases[] = {
        {"a b&c=d/e?f", "a%20b%26c%3Dd%2Fe%3Ff"},
        {"~-._AZaz09", "~-._AZaz09"},
        {"\xC3\xBC\xE2\x82\xAC", "%C3%BC%E2%82%AC"},
        {":@!*'()+,;$", "%3A%40%21%2A%27%28%29%2B%2C%3B%24"},
        {" \t\r\n%", "%20%09%0D%0A%25"},
        {std::string("a\0b", 3), "a%00b"},
    };
    // No init here: urlEncode has to work on a thread that was not set up. Encoding goes byte by
    // byte, so the UTF-8 pair C3 BC gives two escapes.
    onThread([&] {
        for (const auto& c : cases)
            EXPECT_EQ(ThreadInet::inst().urlEncode(c.in), c.out);
    });
}

TEST(ThreadInet, HttpsTrustsOnlyTheConfiguredCa)
{
    const auto good = testCa("good");
    const auto wrong = testCa("wrong");
    vlopsim::OpSim sim({.tls = good});
    ASSERT_EQ(sim.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

    ::setenv(Inet::kCaInfoEnv, good.caCert.c_str(), 1);
    // A new thread for each CA gives a new handle, which is set up after the variable changed.
    onThread([&] {
        ThreadInet::inst().init(directCfg(sim.baseUrl()), kWeb);
        Inet::GetRequest req(sim.baseUrl() + "secure");
        EXPECT_NO_THROW(req.make());
    });
    ::setenv(Inet::kCaInfoEnv, wrong.caCert.c_str(), 1);
    onThread([&] {
        ThreadInet::inst().init(directCfg(sim.baseUrl()), kWeb);
        Inet::GetRequest req(sim.baseUrl() + "secure");
        try {
            req.make();
            ADD_FAILURE() << "a server signed by another CA was trusted";
        } catch (const Inet::Exc& e) {
            // Code 60 is libcurl's failed check of the server certificate.
            EXPECT_NE(std::string(e.what()).find("( code 60 )"), std::string::npos) << e.what();
        }
    });
    ::unsetenv(Inet::kCaInfoEnv);
    // Only the first request counts: the second broke off in the TLS handshake, before its HTTP
    // request was sent.
    EXPECT_EQ(sim.journal().size(), 1u);
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"no_proxy", "NO_PROXY", "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"})
            ::unsetenv(name);
    }
    void TearDown() override { SetUp(); }

    // Settings with a specific proxy user.
    Inet::InetCfg userCfg(bool useDefaultProxy, const std::string& password) const
    {
        Inet::InetCfg cfg = directCfg(sim.baseUrl());
        cfg.useProxy = true;
        cfg.useDefaultProxy = useDefaultProxy;
        cfg.proxyUri = proxy.url();
        cfg.authenticateWithProxy = true;
        cfg.useAccountCredentials = false;
        cfg.proxyAuthMethod = "Basic";
        cfg.proxyUserName = kProxyUser;
        cfg.proxyPassword = password;
        return cfg;
    }

    // An exception of make reaches the caller through onThread, which lets the tests catch a
    // refused proxy login.
    void getThrough(const Inet::InetCfg& cfg)
    {
        onThread([&] {
            ThreadInet::inst().init(cfg, kWeb);
            Inet::GetRequest req(sim.baseUrl() + "via-proxy");
            req.make();
        });
    }

    vlopsim::OpSim sim{{}};
    TinyProxy proxy;
};

TEST_F(ProxyTest, ExplicitProxyWithBasicCredentials)
{
    getThrough(userCfg(false, kProxyPass));
    ASSERT_EQ(sim.journal().size(), 1u);
    try {
        getThrough(userCfg(false, "wrong-password"));
        ADD_FAILURE() << "the proxy let a wrong password through";
    } catch (const Inet::Exc& e) {
        // tinyproxy answers a wrong password with 401, a missing one with 407.
        EXPECT_EQ(std::string(e.what()).rfind("Internet request failed with invalid http status 4", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(sim.journal().size(), 1u);
}

TEST_F(ProxyTest, DefaultProxyComesFromTheEnvironment)
{
    // libproxy reads the proxy for http URLs from http_proxy; the credentials in the URL
    // must stay out of the log.
    const std::string withUser = "http://" + kProxyUser + ":" + kProxyPass + "@" + proxy.url().substr(7);
    ::setenv("http_proxy", withUser.c_str(), 1);
    getThrough(userCfg(true, kProxyPass));
    EXPECT_EQ(sim.journal().size(), 1u);

    ::setenv("http_proxy", proxy.url().c_str(), 1);
    getThrough(userCfg(true, kProxyPass));
    EXPECT_EQ(sim.journal().size(), 2u);
    EXPECT_THROW(getThrough(userCfg(true, "wrong-password")), Inet::Exc) << "the request went around the proxy";
    EXPECT_EQ(sim.journal().size(), 2u);
}

// SetUp cleared the proxy variables, so the lookup of a default proxy finds none in the
// environment; that must not make the request fail.
TEST_F(ProxyTest, NoSystemProxyMeansDirect)
{
    Inet::InetCfg cfg = userCfg(true, kProxyPass);
    getThrough(cfg);
    EXPECT_EQ(sim.journal().size(), 1u);
}

} // namespace
