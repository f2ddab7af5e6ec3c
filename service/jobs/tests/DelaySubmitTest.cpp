// Delayed submission against the real database server: delayed mailings (-4 in "upload")
// are grouped, consolidated or queued (-2) by their schedules on the service clock, the
// wake-up follows the earliest next scheduled time, and a failed step leaves every
// mailing delayed and mails the operator.
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Clock.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/DelaySubmit.h"
#include "service/jobs/tests/AutoWorld.h"
#include "service/jobs/tests/PushWorld.h"
#include "tests/support/capture/FrameRelay.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <utility>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using autotest::Captured;
using autotest::PresetFlags;
using autotest::waitUntil;

// Set in the preset flags of each mailing that delayed() stores.
constexpr std::uint32_t DELAY = 0x08;

// Every day at the given minutes.
Cfg::DelayInfo daily(std::set<std::int32_t> minutes, std::int32_t count = 0)
{
    // Minutes count from local midnight, so 9 * 60 + 15 = 555 means 09:15. A count of 0 sets no
    // limit, 1 sends each mailing alone, and a higher one releases a group as soon as it has that
    // many mailings. The 100 letters allowed are far above what these tests store, so that limit
    // does not come into play.
    Cfg::DelayInfo delay;
    delay.setCount(count);
    // With all seven days set, the last and the next point are close by on whatever day the tests
    // run.
    delay.setDaysInWeek({1, 2, 3, 4, 5, 6, 7});
    delay.setMinutesInDay(std::move(minutes));
    delay.setMaxLetters(100);
    return delay;
}

// Breaks down the service clock's time, not the system's, so that points computed from it match
// the ones the code under test uses. tzset() comes first because localtime_r() need not notice a
// changed TZ by itself.
std::tm localNow()
{
    ::tzset();
    const std::time_t now = static_cast<std::time_t>(pushtest::serviceSeconds());
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

// Drives the delayed submission on a real server: delayed() stores a mailing, check() asks for a
// look at its database, and waitRuns() waits until that has been done. Mailings handed on for
// upload are seen through the callback given to DelaySubmit, which notes each database it is
// called for.
class DelaySubmitTest : public testing::Test, private OwnLog {
protected:
    DelaySubmitTest()
    {
        VLSvc::DelaySubmitLimits limits;
        limits.forceDisconnectPoll = 5;
        ds_ = std::make_shared<VLSvc::DelaySubmit>(
            world_.cfg, world_.proxies,
            [this](const std::string& address, const std::string& db) {
                std::function<void()> hook;
                {
                    std::lock_guard lock(mutex_);
                    uploads_.push_back(address + "/" + db);
                    // Takes the hook out while noting the call, so it fires once. A hook that asks
                    // for another check would otherwise be able to set off run after run.
                    hook = std::exchange(onUpload_, nullptr);
                }
                // Runs after the lock is released, because the hook calls back into the fixture
                // and the submission; holding mutex_ there could lead to a deadlock.
                if (hook)
                    hook();
            },
            limits);
    }
    // The submission refers to world_, and its callback uses mutex_ and uploads_, which are
    // destroyed before ds_. Its work therefore has to be over before the members go.
    ~DelaySubmitTest() override
    {
        ds_->requestStop();
        ds_->waitStopped();
    }

    // A delayed mailing of one letter.
    std::string delayed(const std::string& db, const Cfg::DelayInfo& schedule, std::int64_t stamp,
                        const std::string& id = {}, const std::string& owner = "u=ann")
    {
        // The stamp decides whether the mailing is due: at or before the schedule's last point it
        // is, after it the mailing waits. With an empty id the store chooses one, so callers use
        // the returned id. Different owners put mailings into different groups.
        Captured captured{1, 1, PresetFlags{DELAY, 0, schedule, {}}};
        captured.status = -4;
        captured.folder = "upload";
        captured.timeStamp = stamp;
        captured.id = id;
        captured.owner = owner;
        return world_.store(db, captured);
    }
    // Only asks for the check and returns; the result can be read after waitRuns(). Another
    // address sends the check through a relay while the test itself still reads from the server
    // directly.
    void check(const std::string& db, const std::string& address = {})
    {
        ds_->checkDB(address.empty() ? world_.address() : address, db);
    }
    // runs() counts from the fixture's start, not per database, so a test that loops notes the
    // count first and waits for one more.
    bool waitRuns(std::uint64_t n) { return waitUntil([&] { return ds_->runs() >= n; }); }
    // Gives the ids in the order the server lists them, so tests that compare several of them sort
    // first.
    std::vector<std::string> ids(const std::string& db, const std::string& folder)
    {
        std::vector<std::string> list;
        for (const Ipc::PackInfo& rec : world_.folder(db, folder))
            list.push_back(rec.id);
        return list;
    }
    std::size_t uploads()
    {
        std::lock_guard lock(mutex_);
        return uploads_.size();
    }

    // Comes before world_ and ds_, so the log is already fresh when these two start.
    pushtest::FreshLog freshLog_;
    autotest::AutoWorld world_;
    std::shared_ptr<VLSvc::DelaySubmit> ds_;
    std::mutex mutex_;
    std::vector<std::string> uploads_;
    // Guarded by mutex_ like uploads_, as the callback takes it out under that lock.
    std::function<void()> onUpload_;
};

TEST_F(DelaySubmitTest, ACountOfCompatibleMailingsIsConsolidatedAtOnce)
{
    const std::int64_t now = pushtest::serviceSeconds();
    // Whatever the schedule says, the count alone makes them go.
    const Cfg::DelayInfo schedule = daily({0}, 3);
    struct Case {
        const char* db;
        std::string earliestId;
        std::size_t retired;
    };
    // In "ann" the oldest mailing has an ordinary id, so the merged one gets a new id and all 3
    // sources are retired. In "bob" the oldest already has an id starting with "T_", so it takes
    // in the other two, and only those 2 are retired.
    const Case cases[] = {{"ann", "", 3}, {"bob", "T_kept", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        const std::string first = delayed(c.db, schedule, now - 300, c.earliestId);
        const std::vector<std::string> sources{first, delayed(c.db, schedule, now - 200), delayed(c.db, schedule, now - 100)};
        const std::uint64_t runs = ds_->runs();
        check(c.db);
        ASSERT_TRUE(waitRuns(runs + 1));

        const std::vector<std::string> queued = ids(c.db, "upload");
        ASSERT_EQ(queued.size(), 1u);
        const auto target = world_.record(c.db, queued[0]);
        EXPECT_EQ(target->status, -2);
        EXPECT_EQ(queued[0].rfind("T_", 0), 0u);
        if (!c.earliestId.empty())
            EXPECT_EQ(queued[0], c.earliestId);
        else
            EXPECT_EQ(std::count(sources.begin(), sources.end(), queued[0]), 0);
        const auto merged = world_.mailing(c.db, queued[0]);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->getLetterCount(), 3u);
        std::vector<std::string> deleted = ids(c.db, "deleted");
        std::sort(deleted.begin(), deleted.end());
        // Skips the source that became the target: 3 - 3 = 0 keeps the whole list, 3 - 2 = 1
        // leaves out the first, "T_kept".
        std::vector<std::string> expected(sources.begin() + static_cast<std::ptrdiff_t>(3 - c.retired), sources.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(deleted, expected);
        EXPECT_EQ(world_.logged("Consolidating 3 packs into " + queued[0]), 1u);
    }
    // One upload for each of the two databases, not one for each mailing.
    EXPECT_EQ(uploads(), 2u);
    EXPECT_TRUE(world_.mails().empty());
    // Nothing is left delayed in either database, so there is no next point to wake up for.
    EXPECT_FALSE(ds_->timerPending());
}

TEST_F(DelaySubmitTest, DueMailingsGoByTheScheduleAndTheRestWaitsForTheNextPoint)
{
    const Cfg::DelayInfo single = daily({0}, 1);
    const Cfg::DelayInfo grouped = daily({0}, 0);
    const std::tm now = localNow();
    // Both schedules have the same minute, so the points computed from `grouped` hold for `single`
    // as well.
    const std::int64_t last = grouped.lastSubmitTimePoint(now);
    const std::int64_t next = grouped.nextSubmitTimePoint(now);
    // -1 stands for no past point; the stamps below would make no sense with it.
    ASSERT_NE(last, -1);
    // Count 1: each due mailing alone, never merged, even when compatible.
    const std::vector<std::string> singles{delayed("ann", single, last - 60), delayed("ann", single, last - 30),
                                           delayed("ann", single, last)};
    // Count 0 (no limit): the one stamped at the last point is due, the later one waits.
    const std::string onTheDot = delayed("bob", grouped, last);
    const std::string later = delayed("bob", grouped, last + 1);

    check("ann");
    check("bob");
    // One run for each of the two databases.
    ASSERT_TRUE(waitRuns(2));

    for (const std::string& id : singles)
        EXPECT_EQ(world_.record("ann", id)->status, -2) << id;
    EXPECT_EQ(world_.logged("Delay submitting 3 packs, no consolidation"), 1u);
    EXPECT_TRUE(ids("ann", "deleted").empty());
    EXPECT_EQ(world_.record("bob", onTheDot)->status, -2);
    EXPECT_EQ(world_.record("bob", later)->status, -4);
    // Only one mailing is due in "bob", so there is nothing to merge it with.
    EXPECT_EQ(world_.logged("Consolidating"), 0u);
    // Only "bob" still has a mailing waiting; "ann" was emptied and needs no wake-up.
    EXPECT_EQ(ds_->wakeUps(), (std::vector<std::pair<std::int64_t, std::string>>{{next, world_.address() + "/bob"}}));
    EXPECT_TRUE(ds_->timerPending());
}

TEST_F(DelaySubmitTest, TwoGroupsWakeTheDatabaseAtTheEarlierNextPointOnTheServiceClock)
{
    svc::testing::advance(0s);
    // In POSIX notation the sign counts westwards, so this zone is 5:30 ahead of UTC and 09:15
    // there is 03:45 UTC. A schedule wrongly read in UTC would give another point. It has to be
    // set before localNow() is called.
    ASSERT_EQ(::setenv("TZ", "TST-05:30", 1), 0);
    const Cfg::DelayInfo morning = daily({9 * 60 + 15});
    const Cfg::DelayInfo evening = daily({21 * 60 + 45});
    const std::int64_t stamp = pushtest::serviceSeconds();
    const std::string ann = delayed("ann", morning, stamp);
    const std::string bob = delayed("ann", evening, stamp, {}, "u=bob");
    const std::tm now = localNow();
    // Which of the two comes first depends on the time of day the test runs: at noon it is the
    // evening's 21:45, at 22:00 the next morning's 09:15. The expected mailing is therefore worked
    // out, not fixed.
    const std::int64_t first = std::min(morning.nextSubmitTimePoint(now), evening.nextSubmitTimePoint(now));
    const std::string earlier = first == morning.nextSubmitTimePoint(now) ? ann : bob;
    const std::string other = earlier == ann ? bob : ann;

    check("ann");
    ASSERT_TRUE(waitRuns(1));
    // Both groups are in one database, so they share a single wake-up at the earlier point.
    EXPECT_EQ(ds_->wakeUps(), (std::vector<std::pair<std::int64_t, std::string>>{{first, world_.address() + "/ann"}}));
    ASSERT_TRUE(ds_->timerPending());
    EXPECT_EQ(world_.record("ann", ann)->status, -4);

    // Moves the service clock one second past the point, so the timer fires without any real
    // waiting.
    svc::testing::advance(std::chrono::seconds(first - pushtest::serviceSeconds() + 1));
    ASSERT_TRUE(waitRuns(2));
    EXPECT_EQ(world_.record("ann", earlier)->status, -2);
    EXPECT_EQ(world_.record("ann", other)->status, -4);
    ASSERT_EQ(ds_->wakeUps().size(), 1u);
    // The group that is still delayed has set a new wake-up at its own, later point.
    EXPECT_GT(ds_->wakeUps()[0].first, first);
}

TEST_F(DelaySubmitTest, ACheckDuringARunLeadsToOneImmediateRecheck)
{
    const Cfg::DelayInfo grouped = daily({0}, 0);
    const std::int64_t last = grouped.lastSubmitTimePoint(localNow());
    // Due, so the first run has something to upload and the hook below is called in the middle of
    // it.
    delayed("ann", grouped, last - 10);
    const std::string waiting = delayed("ann", grouped, last + 1);
    {
        std::lock_guard lock(mutex_);
        // Set before the first check, so the second request is sure to come while that run is at
        // work.
        onUpload_ = [this] { check("ann"); };
    }
    check("ann");
    ASSERT_TRUE(waitRuns(2));
    // The timer is waited for separately, as it may be set only after the run has been counted.
    ASSERT_TRUE(waitUntil([&] { return ds_->timerPending(); }));

    EXPECT_EQ(world_.logged("Checking for delayed packs in \"ann\""), 2u);
    // The second run finds only the waiting mailing, which is not due, so it uploads nothing and
    // asks for no third.
    EXPECT_EQ(ds_->runs(), 2u);
    EXPECT_EQ(ds_->wakeUps().size(), 1u);
    EXPECT_EQ(world_.record("ann", waiting)->status, -4);
}

TEST_F(DelaySubmitTest, AFailedStepLeavesEveryMailingDelayedAndMailsTheOperator)
{
    const std::int64_t now = pushtest::serviceSeconds();
    const Cfg::DelayInfo schedule = daily({0}, 3);
    struct Case {
        const char* db;
        std::uint8_t tag;
        const char* mail;
    };
    // One case for each step of a consolidation in the order they happen: listing the mailings,
    // reading their bodies, saving the result. Each uses a database of its own, so that leftovers
    // of one do not count in the next.
    const Case cases[] = {
        {"list", Ipc::DB::GetPackInfos::TAG, "Delay submit failed to get packs info."},
        {"read", Ipc::DB::GetPack::TAG, "Delay submit failed to get pack metadata."},
        {"save", Ipc::DB::SavePack::TAG, "Delay submit failed to save/update pack metadata."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        std::vector<std::string> sources;
        // Three mailings reach the count of 3, so the check goes as far as consolidating unless it
        // is cut before.
        for (int i = 0; i < 3; ++i)
            sources.push_back(delayed(c.db, schedule, now - 100 + i));
        capturetest::FrameRelay relay(static_cast<std::uint16_t>(std::stoi(world_.server.port())));
        // Cuts the connection at the first command with this tag; the single cut checked below
        // proves that the step was reached.
        relay.cutAt(c.tag, 1);
        const std::uint64_t runs = ds_->runs();
        check(c.db, "127.0.0.1:" + std::to_string(relay.port()));
        ASSERT_TRUE(waitRuns(runs + 1));
        EXPECT_EQ(relay.cuts(), 1);

        EXPECT_GE(world_.mailsWith(c.mail), 1u);
        std::vector<std::string> left = ids(c.db, "upload");
        std::sort(left.begin(), left.end());
        // Both lists are sorted, as the server's order need not be that of storing.
        std::sort(sources.begin(), sources.end());
        EXPECT_EQ(left, sources);
        for (const std::string& id : sources)
            EXPECT_EQ(world_.record(c.db, id)->status, -4);
        EXPECT_TRUE(ids(c.db, "deleted").empty());
    }
}

TEST_F(DelaySubmitTest, AStopCutsACheckThatHangsOnItsDatabase)
{
    delayed("ann", daily({0}, 3), pushtest::serviceSeconds());
    const pid_t server = world_.server.process().pid();
    // The frozen server keeps its connections open without answering, so the check can end only
    // through the stop.
    ASSERT_TRUE(testchild::stopProcess(server));
    check("ann");
    ds_->requestStop();
    const auto start = std::chrono::steady_clock::now();
    ds_->waitStopped();
    const auto took = std::chrono::steady_clock::now() - start;
    // The time has been taken by now, so resuming the server cannot help the stop to pass; the
    // fixture and later steps need it running again.
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    EXPECT_LT(took, 10s);
    // The check that was cut still reports its end, once, and leaves no wake-up behind.
    EXPECT_EQ(world_.logged("Delay submit finished with \"ann\""), 1u);
    EXPECT_TRUE(ds_->wakeUps().empty());
}

} // namespace
