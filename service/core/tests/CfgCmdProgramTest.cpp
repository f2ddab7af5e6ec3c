// The service program, started as a separate process in its console test mode, serves a
// set and a get of a configuration part to this process.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnLog.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

bool accepts(std::uint16_t port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

TEST(CfgCmdProgramTest, TheServiceProgramServesASetAndAGetToAnotherProcess)
{
    cfgcmdtest::CfgCmdWorld world;
    // The program reads its settings from the system folder of the same program data as
    // this test, whose machine key protects the service record's secrets.
    const char* programData = std::getenv("VL_PROGRAMDATA");
    ASSERT_NE(programData, nullptr);
    const std::filesystem::path systemFolder = std::filesystem::path(programData) / "Vellomar";
    std::filesystem::create_directories(systemFolder);
    svctest::writeSvcConfig(boost::filesystem::path((systemFolder / "VLService.json").string()), world.db.port(),
                            world.port);
    testfs::TempDir work;
    testchild::ChildRun service({VL_SERVICE_PROGRAM, "-test"}, {}, work.path());
    ASSERT_TRUE(vltest::eventually([&] { return accepts(world.port); })) << service.err();

    EXPECT_EQ(world.callRaw<Ipc::SetAppCfg>(R"({"id":"app/a=x","data":{"descr":"From afar"}})"), "");
    EXPECT_EQ(world.stored("app/a=x"), R"({"descr":"From afar"})");
    auto [outcome, got] = world.call<Ipc::GetAppCfg>(Cfg::Id("a=x", false), Ipc::Inherited::Exclude);
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(got->part()["descr"].asStringSafe(), "From afar");

    service.kill(SIGTERM);
    EXPECT_EQ(service.wait(), 0) << service.err();
    std::filesystem::remove(systemFolder / "VLService.json");
}

} // namespace
