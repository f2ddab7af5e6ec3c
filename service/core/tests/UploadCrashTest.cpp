// A submitted mailing reaches the operator exactly once, whatever moment of its upload the
// service program is killed at (kill -9) and started again: the real program, the real
// database server and the operator simulator with two sites.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnProgramData.h"
#include "service/core/tests/SvcProgram.h"
#include "servicelib/commands/MailingCmds.h"
#include "tests/support/svcstub/TestWait.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "tools/vldemo/Mailings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cfgcmdtest::CfgCmdWorld;

constexpr const char* kOwner = "u=ann/o=sales/a=acme";
constexpr const char* kDB = "ann";
// 20 pages of 20000 bytes: a container of about 400 kB, cut at the points below.
constexpr std::size_t kPages = 20;
constexpr std::size_t kPageBytes = 20000;

struct KillPoint;

// One mailing waiting in the user's database, the program started and killed by the test.
// The tests run side by side: each has a system folder of its own (the program's settings,
// its temporary files), made before anything asks for it.
class UploadCrashTest : public testing::TestWithParam<KillPoint>, protected OwnProgramData, private OwnLog {
public:
    UploadCrashTest()
    {
        // The operator's own status entry would replace what the upload wrote.
        world_.sim.op().setAutoAccept(false);
        auto job = vldemo::uploadMailing(kOwner, kPages);
        std::vector<SharedMemBuffer> pages;
        for (std::size_t i = 0; i < kPages; ++i)
            pages.push_back(vldemo::demoPage(i, kPageBytes));
        vldemo::storeMailing(*db(), *job, pages);
        id_ = job->id;
    }
    ~UploadCrashTest() override { world_.sim.releaseHeld(); }

    // Both sites hold the next call of the method.
    void holdOnBothSites(const std::string& method)
    {
        for (int site = 0; site < 2; ++site)
            world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 60s, .target = method}, site);
    }
    // Both sites drop the next PUT after that many bytes; the upload then asks where to go on.
    void cutPutOnBothSites(std::uint64_t after)
    {
        for (int site = 0; site < 2; ++site)
            world_.sim.pushFault({.kind = vlopsim::Fault::Kind::CutPut, .cutAfter = after, .target = "PUT"}, site);
    }
    bool heldOne() const { return world_.sim.heldCount() == 1; }

protected:
    std::unique_ptr<Ipc::SvcProxy> db() { return testdb::dbProxy(world_.db.port(), kDB); }
    vldemo::StoredMailing mailing() { return vldemo::readMailing(*db(), id_); }

    // Starts the program and hands it the mailing's database.
    void startService()
    {
        service_.emplace(VL_SERVICE_PROGRAM, world_.db.port(), world_.port);
        ASSERT_TRUE(vltest::eventually([&] { return service_->accepts(); })) << service_->child().err();
        auto [outcome, cmd] = world_.call<Ipc::UploadQueued>("127.0.0.1:" + world_.db.port(), kDB);
        ASSERT_EQ(outcome, "");
    }
    void killService()
    {
        service_->child().kill(SIGKILL);
        service_->child().wait();
        service_.reset();
    }

    // Confirmed and ended without discard: what the operator prints.
    std::size_t storedSessions()
    {
        std::size_t n = 0;
        for (const auto& session : world_.sim.op().sessions())
            n += session.confirmed && session.ended && !session.discarded ? 1 : 0;
        return n;
    }
    // Sessions holding bytes of the file that were never ended: what a cut-off upload
    // left behind at the operator.
    std::vector<std::string> leftOpen()
    {
        std::vector<std::string> ids;
        for (const auto& session : world_.sim.op().sessions()) {
            std::size_t bytes = 0;
            for (const auto& file : session.files)
                bytes += file.second.size();
            if (bytes > 0 && !session.ended)
                ids.push_back(session.id);
        }
        return ids;
    }

    CfgCmdWorld world_;
    std::optional<svctest::SvcProgram> service_;
    std::string id_;
};

struct KillPoint {
    const char* name;
    // Arms the simulator so that the upload stands still at the point.
    std::function<void(UploadCrashTest&)> arm;
    // True once the upload stands at the point.
    std::function<bool(const UploadCrashTest&)> reached;
    // The held call goes on (the operator acts on it) after the kill and before the
    // restart; otherwise it stays held until the restarted service has finished.
    bool releaseBeforeRestart;
};

void PrintTo(const KillPoint& point, std::ostream* os) { *os << point.name; }

void nothing(UploadCrashTest&) {}
bool atOnce(const UploadCrashTest&) { return true; }
bool heldOne(const UploadCrashTest& t) { return t.heldOne(); }
// The PUT is cut after that many bytes and the question where to go on is held.
std::function<void(UploadCrashTest&)> cutAndHold(std::uint64_t after)
{
    return [after](UploadCrashTest& t) {
        t.cutPutOnBothSites(after);
        t.holdOnBothSites("propfind");
    };
}
std::function<void(UploadCrashTest&)> hold(const char* method)
{
    return [method](UploadCrashTest& t) { t.holdOnBothSites(method); };
}

TEST_P(UploadCrashTest, AKilledUploadEndsAfterTheRestartWithOneStoredSessionAndNothingLeftOver)
{
    const KillPoint& point = GetParam();
    point.arm(*this);
    startService();
    ASSERT_TRUE(vltest::eventually([&] { return point.reached(*this); }));
    killService();
    for (int site = 0; site < 2; ++site)
        world_.sim.clearFaults(site);
    if (point.releaseBeforeRestart) {
        world_.sim.releaseHeld();
        ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == 0; }));
    }

    startService();
    ASSERT_TRUE(vltest::eventually([&] { return mailing().status == -1; }))
        << "status " << mailing().status << " \"" << mailing().statusText << "\"";
    // A call still held from the first run goes on now and must add nothing.
    world_.sim.releaseHeld();
    ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == 0; }));
    EXPECT_EQ(service_->stop(), 0) << service_->child().err();

    EXPECT_EQ(storedSessions(), 1u);
    EXPECT_EQ(leftOpen(), std::vector<std::string>());
    EXPECT_EQ(mailing().statusText.rfind("Uploaded from ", 0), 0u) << mailing().statusText;
    EXPECT_TRUE(tmpHoldsNoFile());
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, UploadCrashTest,
    testing::Values(KillPoint{"listing", nothing, atOnce, false},
                    KillPoint{"container_written_session_asked_for", hold("get_session"), heldOne, true},
                    KillPoint{"session_open_nothing_sent", cutAndHold(0), heldOne, true},
                    KillPoint{"first_chunk_sent", cutAndHold(64 * 1024), heldOne, true},
                    KillPoint{"most_chunks_sent", cutAndHold(256 * 1024), heldOne, true},
                    KillPoint{"file_sent_confirmation_asked_for", hold("session_state"), heldOne, true},
                    KillPoint{"confirmed_end_session_lost", hold("end_session"), heldOne, false},
                    KillPoint{"ended_status_write_lost", hold("end_session"), heldOne, true}),
    [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

} // namespace
