#pragma once
// The operator simulator with two sites and an SMTP sink, and a service configuration
// enrolled with it, for the tests of the service's calls to the operator.

#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "shared/foundation/Log.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/TempDir.h"
#include "tools/vlopsim/OpSim.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace pushtest {

// Seconds since 1970 on the service clock, so tokens stay fresh however far a test moves it.
inline std::int64_t serviceSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(svc::Clock::systemNow().time_since_epoch()).count();
}

inline vlopsim::OpSim::Options simOptions()
{
    vlopsim::OpSim::Options options;
    options.sites = 2;
    options.smtp = true;
    options.clock = serviceSeconds;
    return options;
}

// A log that holds only what this test writes (a test run again finds its old lines
// otherwise). Made after the test's own log name is set, before anything logs.
struct FreshLog {
    FreshLog() { boost::filesystem::remove(Log::getLogFilePath()); }
};

struct PushWorld {
    explicit PushWorld(vlopsim::OpSim::Options options = simOptions())
        : sim(std::move(options)), cfg(boost::filesystem::path((dir.path() / "VLService.json").string())), proxies(cfg)
    {
        cfg.inetCfg.srvUrl = sim.baseUrl(0);
        cfg.inetCfg.srvUrl2 = sim.baseUrl(1);
        cfg.inetCfg.useProxy = false;
        cfg.inetCfg.useDefaultProxy = false;
        cfg.emailCfg = Inet::EmailCfg("127.0.0.1:" + std::to_string(sim.smtpPort()), "admin@example.test",
                                      "service@example.test", false, false, false, "", "");
        cfg.inetRequestTimeoutSecs = 10;
        const vlopsim::NodeIdentity node = sim.op().enrol();
        cfg.nodeRego = {node.nodeId, node.keyId, node.key.publicPem};
        privateKey = node.key.privatePem;
    }
    ~PushWorld()
    {
        proxies.stop();
        Inet::threadShutdown();
    }

    testfs::TempDir dir;
    vlopsim::OpSim sim;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
    std::string privateKey;
};

// Polls until done() holds (true) or the limit passes (false).
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string logText()
{
    std::ifstream in(Log::getLogFilePath().string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace pushtest
