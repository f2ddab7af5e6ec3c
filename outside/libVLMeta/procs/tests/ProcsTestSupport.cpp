/*
 * Gives the connection-set tests a private user folder, a client file they can rewrite, discovery
 * options bound to loopback and a scripted database server. Set-up and tear-down both remove the
 * client file and switch verbose logging off; tear-down first resets the shared Proxies instance
 * and waits for its retired connections. The database stub works in two steps: one callback turns
 * a request's tag into a command object, the other fills in and answers that command.
 */
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Log.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/filesystem/operations.hpp>

#include <net/if.h>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace procstest {

void writeClientFile(const std::string& content)
{
    const boost::filesystem::path path = Proxies::cfgFilePath();
    // Removing a file that does not exist is no error here, so the first call in a fresh folder
    // passes.
    boost::filesystem::remove(path);
    if (content.empty())
        return;
    boost::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller goes on to read it.
    std::ofstream(path.string(), std::ios::binary) << content;
}

Ipc::DiscoveryCliOptions loopbackDiscovery()
{
    Ipc::DiscoveryCliOptions options;
    // Both address families share one free port.
    options.ipv4.port = options.ipv6.port = testnet::freeUdpPort();
    options.ipv4.ipv4Interface = boost::asio::ip::make_address_v4("127.0.0.1");
    options.ipv6.ipv6InterfaceIndex = if_nametoindex("lo");
    return options;
}

namespace {

// ctest runs each case of a program as its own process, in parallel, with one
// VL_LOCALAPPDATA per program: give each process a folder of its own before anything
// reads the user folder, so parallel cases never share a client file.
void usePrivateUserFolder()
{
    // The static makes this run once per process. A second run would read the value set below as
    // its base and nest one folder inside another.
    static const bool done = [] {
        const char* base = std::getenv("VL_LOCALAPPDATA");
        if (!base || !*base)
            return false;
        // With process id 4321 the folder is "p4321" below the base.
        const boost::filesystem::path own = boost::filesystem::path(base) / ("p" + std::to_string(::getpid()));
        boost::filesystem::create_directories(own);
        ::setenv("VL_LOCALAPPDATA", own.string().c_str(), 1);
        return true;
    }();
    (void)done;
}

} // namespace

void ProxiesTestBase::SetUp()
{
    usePrivateUserFolder();
    writeClientFile("");
    g_LogVerbose = false;
}

void ProxiesTestBase::TearDown()
{
    Proxies::inst().reset(false);
    // The let-go connections end before the next test begins.
    EXPECT_TRUE(Proxies::inst().waitRetired(vltest::WAIT_LIMIT));
    writeClientFile("");
    g_LogVerbose = false;
}

Cfg::App appFrom(const std::string& json) { return Cfg::App(json::strToObject(json), false); }

DbStub::DbStub(std::string refusal, Handler handler)
    : stub_(
          [](std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> p) -> std::shared_ptr<Ipc::CmdI> {
              switch (tag) {
              case Ipc::DB::Connect::TAG: return std::make_shared<Ipc::DB::Connect>(std::move(p));
              case Ipc::DB::GetPackInfos::TAG: return std::make_shared<Ipc::DB::GetPackInfos>(std::move(p));
              case Ipc::DB::GetPack::TAG: return std::make_shared<Ipc::DB::GetPack>(std::move(p));
              case Ipc::DB::SavePack::TAG: return std::make_shared<Ipc::DB::SavePack>(std::move(p));
              default: return nullptr;
              }
          },
          [refusal = std::move(refusal), handler = std::move(handler)](Ipc::CmdI& cmd) {
              if (auto* connect = dynamic_cast<Ipc::DB::Connect*>(&cmd)) {
                  connect->setResp(refusal);
                  return vltest::ScriptedStub::Action::Answer;
              }
              // Without a handler the command is answered just as it was built.
              return handler ? handler(cmd) : vltest::ScriptedStub::Action::Answer;
          })
{
}

} // namespace procstest
