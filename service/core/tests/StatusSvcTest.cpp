// Status updates as clients meet them: the service in this process, or as a program of its
// own, with its command port, the database server and the operator simulator.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnLog.h"
#include "service/core/tests/SvcProgram.h"
#include "service/jobs/CfgUpdater.h"
#include "service/jobs/StatusUpdater.h"
#include "service/jobs/tests/StatusWorld.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;
using statustest::Mailing;
using statustest::now;

// Every test starts from one mailing, J1, stored for joe in folder "upload" with status -1, while
// the simulator already reports status 7 for it; a check therefore has a change to bring home.
// OwnLog is a base class, so it is set up before world_ and log_ and outlives both.
class StatusSvcTest : public testing::Test, private OwnLog {
protected:
    StatusSvcTest()
    {
        statustest::storeMailings(world_.db.port(), "joe", {{"J1", "upload", -1, "u=joe/a=acme", now() - 60, 0}});
        world_.sim.op().setStatus("J1", {7, "Lodged", 1000});
    }

    std::shared_ptr<Ipc::UpdateStatus> updateStatus(const std::string& db)
    {
        // The outcome tells whether the call itself went through; what the service says about the
        // check is in cmd->err(). The two are independent: for "nobody" the outcome is empty and
        // err() holds the text.
        auto [outcome, cmd] = world_.call<Ipc::UpdateStatus>("127.0.0.1:" + world_.db.port(), db);
        EXPECT_EQ(outcome, "");
        return cmd;
    }
    std::size_t statusRequests() { return world_.svc().statusUpdater()->requestCount(); }

    cfgcmdtest::CfgCmdWorld world_;
    vltest::LogTail log_;
};

TEST_F(StatusSvcTest, UpdateStatusIsAnsweredWithTheChecksErrorText)
{
    ASSERT_TRUE(world_.start());
    EXPECT_EQ(updateStatus("joe")->err(), "");
    const auto record = statustest::storedRecord(world_.db.port(), "joe", "J1");
    // Status 7 from the simulator moves the mailing from "upload" to "final", so the record shows
    // that the answer came after the result was stored.
    EXPECT_EQ(record->folder, "final");
    EXPECT_EQ(record->status, 7);
    EXPECT_EQ(updateStatus("nobody")->err(), "Mailings database error");
    EXPECT_EQ(world_.svc().listener().pending(), 0u);
}

TEST_F(StatusSvcTest, ADeletingUpdateCfgDisablesScheduledChecksEvenWhenItIsRefused)
{
    // The start-up download of the stored tree is held at the server, so the deletion is
    // refused.
    world_.store("app/a=acme", R"({"m":0})");
    // The hold is set before start(), because the download begins with the service, and on both
    // sites, so that it catches the call whichever site is asked.
    for (int site : {0, 1})
        world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 30s, .target = "vl_cfg"}, site);
    ASSERT_TRUE(world_.start());
    // UpdateCfg is refused only while the download is under way, so the test goes on once the
    // simulator really holds it.
    ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == 1; }));
    EXPECT_EQ(updateStatus("joe")->err(), "");
    EXPECT_EQ(statusRequests(), 1u) << "joe's next check is scheduled";

    auto [outcome, refused] = world_.call<Ipc::UpdateCfg>(Cfg::Id(), false, static_cast<Ipc::UpdateCfg::Type>(1));
    ASSERT_EQ(outcome, "");
    EXPECT_EQ(refused->respErrMsg(), VLSvc::CfgUpdater::INCOMPATIBLE_TEXT);
    // The count falls from 1 to 0 although the command was refused: the log order below shows the
    // requests being removed before the update fails.
    EXPECT_EQ(statusRequests(), 0u);
    EXPECT_TRUE(svctest::inOrder(log_.text(),
                                {"Configuration tree will be deleted. Automatic status updates will be permanently "
                                 "disabled!",
                                 "Disabling scheduled status updates (1 request pending), removing all",
                                 "Failing configuration update with type 1"}))
        << log_.text();

    // A refresh still runs; nothing comes back after it.
    EXPECT_EQ(updateStatus("joe")->err(), "");
    EXPECT_EQ(statusRequests(), 0u);
    world_.sim.releaseHeld();
}

TEST_F(StatusSvcTest, AStopAnswersTheRefreshThatWaitsBehindTheRunningCheck)
{
    ASSERT_TRUE(world_.start());
    for (int site : {0, 1})
        world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 30s, .target = "get_vl_status"}, site);
    auto running = std::async(std::launch::async, [this] { return updateStatus("joe")->err(); });
    // The second refresh is sent only when the first is held at the operator; otherwise it would
    // be open which of the two runs and which waits.
    ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == 1; }));
    auto waiting = std::async(std::launch::async, [this] { return updateStatus("joe")->err(); });
    // Two requests are the running check and the one queued behind it.
    ASSERT_TRUE(vltest::eventually([&] { return statusRequests() == 2; }));

    // The stop comes before the release. The other way round, the running check could finish and
    // the waiting one run normally instead of being answered with the stop text.
    world_.svc().requestStop(false);
    world_.sim.releaseHeld();
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "Service stopping");
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    running.get();  // answered; its text depends on how far the check came before the stop
}

TEST(StatusProgramTest, TheServiceProgramAnswersUpdateStatus)
{
    cfgcmdtest::CfgCmdWorld world;
    statustest::storeMailings(world.db.port(), "joe", {{"J1", "submit", 3, "u=joe/a=acme", now() - 60, now() - 60}});
    world.sim.op().setStatus("J1", {2, "On hold", 1000});
    // world.start() is not called here: the program takes the service's place on world.port, and
    // the world lends only its database server, simulator and client.
    svctest::SvcProgram service(VL_SERVICE_PROGRAM, world.db.port(), world.port);
    ASSERT_TRUE(vltest::eventually([&] { return service.accepts(); })) << service.child().err();

    auto [outcome, cmd] = world.call<Ipc::UpdateStatus>("127.0.0.1:" + world.db.port(), "joe");
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(cmd->err(), "");
    const auto record = statustest::storedRecord(world.db.port(), "joe", "J1");
    // Stored as "submit" with status 3, the mailing goes back to "upload" when the operator
    // reports 2, and the operator's text is stored with it.
    EXPECT_EQ(record->folder, "upload");
    EXPECT_EQ(record->status, 2);
    EXPECT_EQ(record->statusText, "On hold");

    EXPECT_EQ(service.stop(), 0) << service.child().err();
}

} // namespace
