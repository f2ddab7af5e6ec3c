// The service program, started as a separate process in its console test mode, serves a
// set and a get of a configuration part to this process.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnLog.h"
#include "service/core/tests/SvcProgram.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

namespace {

TEST(CfgCmdProgramTest, TheServiceProgramServesASetAndAGetToAnotherProcess)
{
    cfgcmdtest::CfgCmdWorld world;
    svctest::SvcProgram service(VL_SERVICE_PROGRAM, world.db.port(), world.port);
    ASSERT_TRUE(vltest::eventually([&] { return service.accepts(); })) << service.child().err();

    EXPECT_EQ(world.callRaw<Ipc::SetAppCfg>(R"({"id":"app/a=x","data":{"descr":"From afar"}})"), "");
    EXPECT_EQ(world.stored("app/a=x"), R"({"descr":"From afar"})");
    auto [outcome, got] = world.call<Ipc::GetAppCfg>(Cfg::Id("a=x", false), Ipc::Inherited::Exclude);
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(got->part()["descr"].asStringSafe(), "From afar");

    EXPECT_EQ(service.stop(), 0) << service.child().err();
}

} // namespace
