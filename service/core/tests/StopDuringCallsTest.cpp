// A stop of the service program (SIGTERM) while a call to the operator hangs on both
// sites ends within seconds, far inside the tear-down watchdog: the held call is given
// up, the client that waited for it gets its answer with an error, and a stuck transfer
// leaves its mailing to be uploaded after the next start.
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnProgramData.h"
#include "service/core/tests/SvcProgram.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/Mailings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using cfgcmdtest::CfgCmdWorld;

// What one held call is: the method both sites hold, and what the client (if any) sends
// and must get back.
struct HeldCall {
    const char* name;
    const char* method;
    // How many calls of the method each site holds.
    int held;
    // Another method each site holds once (nullptr: none): the call the stop leads to.
    const char* then;
    // Sends the client's command and checks its answer; empty for a step of an upload,
    // whose mailing must then wait for the next start.
    std::function<void(CfgCmdWorld&)> client;
};

class StopDuringCallsTest : public testing::TestWithParam<HeldCall>, protected OwnProgramData, private OwnLog {
protected:
    StopDuringCallsTest() { world_.sim.op().setAutoAccept(false); }
    ~StopDuringCallsTest() override { world_.sim.releaseHeld(); }

    CfgCmdWorld world_;
};

void PrintTo(const HeldCall& call, std::ostream* os) { *os << call.name; }

void priceEstimate(CfgCmdWorld& world)
{
    auto [outcome, cmd] = world.call<Ipc::PriceEst>(json::Object());
    ASSERT_EQ(outcome, "");
    EXPECT_TRUE(cmd->resp().hasField("error")) << cmd->resp().dump();
}

void idsList(CfgCmdWorld& world)
{
    auto [outcome, cmd] = world.call<Ipc::OpsDeskIdsList>(json::Object());
    ASSERT_EQ(outcome, "");
    EXPECT_TRUE(cmd->resp().hasField("error")) << cmd->resp().dump();
}

void regCode(CfgCmdWorld& world)
{
    auto [outcome, cmd] = world.call<Ipc::GenRegCode>(Cfg::Id("a=acme"), "");
    ASSERT_EQ(outcome, "");
    EXPECT_NE(cmd->err(), "");
}

TEST_P(StopDuringCallsTest, ASigtermWhileBothSitesHoldTheCallEndsTheProgramWithinTenSeconds)
{
    const HeldCall& call = GetParam();
    std::string mailing;
    if (!call.client) {
        auto job = vldemo::uploadMailing("u=ann/a=acme", 8);
        std::vector<SharedMemBuffer> pages;
        for (std::size_t i = 0; i < 8; ++i)
            pages.push_back(vldemo::demoPage(i, 20000));
        vldemo::storeMailing(*testdb::dbProxy(world_.db.port(), "ann"), *job, pages);
        mailing = job->id;
    }
    for (int site = 0; site < 2; ++site)
        for (int i = 0; i < call.held; ++i)
            world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 120s, .target = call.method}, site);
    if (call.then)
        for (int site = 0; site < 2; ++site)
            world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 120s, .target = call.then}, site);
    // A transfer that does not move fails its attempt after 2 s and tries again.
    svctest::SvcProgram service(VL_SERVICE_PROGRAM, world_.db.port(), world_.port, R"(, "UploadLowSpeedSecs": 2)");
    ASSERT_TRUE(vltest::eventually([&] { return service.accepts(); })) << service.child().err();

    std::future<void> client;
    if (call.client)
        client = std::async(std::launch::async, [&] { call.client(world_); });
    else
        ASSERT_EQ(world_.call<Ipc::UploadQueued>("127.0.0.1:" + world_.db.port(), "ann").first, "");
    // A call held more than once is stopped in its last attempt (the site keeps the
    // attempts given up before held too).
    ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == static_cast<std::size_t>(call.held); }));

    service.child().kill(SIGTERM);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(service.child().wait(20s), 0) << service.child().err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    if (client.valid()) {
        ASSERT_EQ(client.wait_for(10s), std::future_status::ready);
        client.get();
    } else {
        const auto stored = vldemo::readMailing(*testdb::dbProxy(world_.db.port(), "ann"), mailing);
        EXPECT_EQ(stored.status, -2);
        EXPECT_EQ(stored.statusText, "Error: service stopping");
        EXPECT_TRUE(stored.users.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(HeldCalls, StopDuringCallsTest,
                         testing::Values(HeldCall{"price_estimate", "vl_get_price", 1, nullptr, priceEstimate},
                                         HeldCall{"id_list", "vl_cfgid_find", 1, nullptr, idsList},
                                         HeldCall{"registration_code", "regcode_root", 1, nullptr, regCode},
                                         HeldCall{"session_start", "get_session", 1, nullptr, {}},
                                         HeldCall{"stuck_transfer", "PUT", 1, nullptr, {}},
                                         HeldCall{"transfer_stuck_past_its_limit", "PUT", 3, nullptr, {}},
                                         HeldCall{"confirmation", "session_state", 1, nullptr, {}},
                                         HeldCall{"confirmation_then_discard", "session_state", 1, "end_session", {}}),
                         [](const testing::TestParamInfo<HeldCall>& info) { return std::string(info.param.name); });

} // namespace
