/*
 * Runs the service inside the test process and lets tests wait for its states and search its log.
 * SvcTest writes a settings file, builds a service from it and hands that to RunningSvc, which
 * initialises it on the caller's thread and runs its main loop on another. The atomic ended_
 * carries the end of that loop back to the waiting test. A record the service should find must be
 * seeded before startSvc, and the port in the file is the one the waits probe.
 */
#include "service/core/tests/SvcHarness.h"

#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/Listener.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/asio/ip/address_v4.hpp>

#include <fstream>

#include <net/if.h>

namespace svctest {

namespace asio = boost::asio;

VLSvc::Svc::Options testOptions(const boost::filesystem::path& configFile)
{
    VLSvc::Svc::Options options;
    options.configFile = configFile;
    options.discoveryIpv4.ipv4Interface = asio::ip::make_address_v4("127.0.0.1");
    options.discoveryIpv4.port = testnet::freeUdpPort();
    options.discoveryIpv6.ipv6InterfaceIndex = ::if_nametoindex("lo");
    // One free UDP port, picked once, serves both protocols.
    options.discoveryIpv6.port = options.discoveryIpv4.port;
    return options;
}

void writeSvcConfig(const boost::filesystem::path& file, const std::string& dbPort, std::uint16_t ipcPort,
                    const std::string& extra)
{
    std::ofstream(file.string()) << R"({"DBHost":"127.0.0.1","DBPort":")" << dbPort << R"(","IpcPort":)" << ipcPort
                                 << R"(,"DisableDiscovery":true)" << extra << "}";
}

std::unique_ptr<Ipc::SvcProxy> svcProxy(std::uint16_t port)
{
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", std::to_string(port)), Ipc::Timeouts());
}

RunningSvc::RunningSvc(std::unique_ptr<VLSvc::Svc> svc) : svc_(std::move(svc))
{
    // initSvc here, so that what it builds is seen by the test's thread as well.
    if (!svc_->initSvc()) {
        // No thread is started in this case; ended_ is set so that waitEnded() returns and the
        // destructor neither asks for a stop nor joins.
        initFailed_ = true;
        ended_ = true;
        return;
    }
    thread_ = std::thread([this] {
        svc_->svcMain();
        ended_ = true;
    });
}

RunningSvc::~RunningSvc()
{
    if (!ended_)
        svc_->requestStop(false);
    if (thread_.joinable())
        thread_.join();
}

bool RunningSvc::waitListening(std::uint16_t port) const
{
    return vltest::eventually([port] { return testnet::accepts(port); });
}

bool RunningSvc::waitServing(std::uint16_t port)
{
    // An accepted connection is not enough: during a restart the old pass may still accept. The
    // listener must also have started and have no stop requested.
    return waitListening(port) && vltest::eventually([this] {
               const Ipc::Listener& listener = svc_->listener();
               return svc_->state() == VLSvc::Svc::Running && listener.starts() > 0 && !listener.stopRequested();
           });
}

bool RunningSvc::waitEnded()
{
    return vltest::eventually([this] { return ended_.load(); });
}

boost::filesystem::path SvcTest::configFile(const std::string& dbPort, const std::string& extra)
{
    const boost::filesystem::path file((dir_.path() / "VLService.json").string());
    writeSvcConfig(file, dbPort, port_, extra);
    return file;
}

std::unique_ptr<RunningSvc> SvcTest::startSvc(std::unique_ptr<VLSvc::Svc> svc)
{
    auto run = std::make_unique<RunningSvc>(std::move(svc));
    // A failed wait is recorded but does not end the test, and the caller still gets the object,
    // whose destructor stops the service.
    EXPECT_TRUE(run->waitServing(port_));
    return run;
}

std::unique_ptr<RunningSvc> SvcTest::startSvc(const std::string& extra)
{
    return startSvc(std::make_unique<VLSvc::Svc>(testOptions(configFile(extra))));
}

void SvcTest::seedRecord(const json::Object& record)
{
    auto proxy = testdb::dbProxy(db_.port(), Ipc::DB::CFG_DB_NAME);
    auto exchange = std::make_shared<testdb::DBExchange>();
    EXPECT_EQ(exchange->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(exchange, VLSvc::Config::SVC_RECORD_KEY, record)),
              "");
}

bool SvcTest::waitLogged(const std::string& text, std::size_t times)
{
    return vltest::eventually([&] { return count(log_.text(), text) >= times; });
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search resumes behind each match, so "aa" counts twice in "aaaa". The part must not be
    // empty, because its length is what moves the search forward.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

bool inOrder(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos)
            return false;
        // Moving past the match means that a part listed twice must also occur twice.
        at += part.size();
    }
    return true;
}

} // namespace svctest
