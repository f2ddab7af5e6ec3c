// When the status updater checks which database: the request list, the intervals found in
// the owners' parts, and the service clock moved forward by hours.
#include "service/core/tests/OwnLog.h"
#include "service/jobs/tests/StatusWorld.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>

namespace {

using namespace statustest;

// The tests move the service clock instead of waiting for hours, and read the updater's plans and
// runs from its log. A direct check leaves a scheduled one behind; moving the clock past its time
// makes it start. Where the order of requests matters, a Gate holds a status call inside the
// simulator's handler, so that more requests can be queued behind a running check. Such a test
// waits until the call has arrived, queues or disables, and only then opens the gate.
constexpr std::int64_t HOUR = 3600;

class StatusScheduleTest : public testing::Test, private OwnLog, private pushtest::FreshLog {
protected:
    StatusScheduleTest()
    {
        // Timers follow a moved service clock only when it was moved before they were armed.
        svc::testing::advance(0s);
    }

    // The time of the last "scheduled next check" line and the database it names; 0 when none.
    static std::pair<std::int64_t, std::string> lastScheduled()
    {
        // The groups are the six parts of the time and the database name. The name is matched by
        // \w+, so a database name containing a hyphen would not be found.
        static const std::regex line(
            R"(Status updater scheduled next check at (\d{4})-(\w{3})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) \("(\w+)\")");
        static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
        const std::string text = pushtest::logText();
        std::pair<std::int64_t, std::string> last{0, ""};
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
            std::tm parts{};
            parts.tm_year = std::stoi((*it)[1]) - 1900;
            // Each month takes three letters, so the position divided by three is the month
            // counted from 0: "Mar" is found at 6 and gives 2.
            parts.tm_mon = static_cast<int>(months.find((*it)[2].str()) / 3);
            parts.tm_mday = std::stoi((*it)[3]);
            parts.tm_hour = std::stoi((*it)[4]);
            parts.tm_min = std::stoi((*it)[5]);
            parts.tm_sec = std::stoi((*it)[6]);
            // The loop overwrites the result, so the last line in the log wins. timegm reads the
            // fields as UTC; mktime would shift them by the machine's time zone.
            last = {timegm(&parts), (*it)[7]};
        }
        return last;
    }

    // Seconds from now to the next scheduled check of db; a large number when another
    // database is first.
    static std::int64_t nextCheckIn(const std::string& db)
    {
        const auto [at, name] = lastScheduled();
        // The huge value makes a comparison fail clearly when another database is next, instead of
        // passing on that database's time.
        return name == db ? at - now() : std::numeric_limits<std::int64_t>::max();
    }

    static std::size_t checksOf(const std::string& db)
    {
        // Direct and scheduled checks both count. After one direct check, the first scheduled one
        // is therefore number 2.
        return pushtest::count(pushtest::logText(), "Checking for status changes in \"" + db + "\"");
    }

    bool waitChecks(const std::string& db, std::size_t n)
    {
        return pushtest::waitUntil([&] { return checksOf(db) >= n; });
    }

    // The service clock moves by `by`; the check due then must not start before.
    void advance(std::int64_t by) { svc::testing::advance(std::chrono::seconds(by)); }

    // The simulator answers get_vl_status as the operator does, after `first` has seen the
    // number of each call (it may hold the call at a gate or throw the server's error).
    std::atomic<int>& answerStatusCalls(std::function<void(int call)> first)
    {
        // The numbers start at 1 with the first call after this handler is installed; earlier
        // checks do not count. An exception thrown by `first` leaves before the operator is
        // reached, so the caller gets the error instead of a reply.
        w_.sim.addMethod("get_vl_status", [this, first](const bj::object& params) {
            first(++statusCalls_);
            bj::value result;
            w_.sim.op().call(0, false, "get_vl_status", params, result);
            return result;
        });
        // Returns the live counter, not a snapshot, so a test can read it again after later calls.
        return statusCalls_;
    }

    void storeOne(const std::string& owner, const std::string& db = StatusWorld::USER_DB)
    {
        // The database name is part of the id, which gives "M-joe" and "M-bob".
        w_.store({{"M-" + db, "submit", 3, owner, now() - 60, now() - 60}}, db);
    }

    // Before the world: the simulator's handler counts here until the world is gone.
    std::atomic<int> statusCalls_{0};
    StatusWorld w_;
};

TEST_F(StatusScheduleTest, ADatabaseComesBackAfterItsOwnersSmallestIntervalOrTwoHours)
{
    // Both owners have mailings in the database "joe", so the smaller of 6 and 3 hours decides.
    // Bob's owner has no stored part and falls back to two hours.
    w_.storePart("inet/u=joe/a=acme", R"({"status_update_hours":6})");
    w_.storePart("inet/u=ann/a=acme", R"({"status_update_hours":3})");
    w_.store({{"J1", "submit", 3, "u=joe/a=acme", now() - 60, 0}, {"A1", "submit", 3, "u=ann/a=acme", now() - 60, 0}});
    storeOne("u=bob/a=other", "bob");

    ASSERT_EQ(w_.check(), "");
    EXPECT_NEAR(nextCheckIn("joe"), 3 * HOUR, 5);
    ASSERT_EQ(w_.check("bob"), "");
    EXPECT_NEAR(nextCheckIn("bob"), 2 * HOUR, 5) << "no interval set: two hours, and before joe's";

    advance(2 * HOUR - 60);
    // A check that must not happen cannot be waited for, so a wrong one gets a short real time to
    // show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(checksOf("bob"), 1u) << "not a minute early";
    // Together with the step before, the clock is now 2 hours and 10 seconds ahead, just past
    // bob's time.
    advance(70);
    ASSERT_TRUE(waitChecks("bob", 2));
    // Bob's next check is now about four hours from the start, so joe's at three hours comes first
    // again.
    ASSERT_TRUE(pushtest::waitUntil([] { return lastScheduled().second == "joe"; }));
    // Joe is due at 3 hours and the clock stands at 2 hours and 10 seconds, which leaves 3590
    // seconds. The wider tolerance covers those 10 seconds.
    EXPECT_NEAR(nextCheckIn("joe"), HOUR, 15) << "joe keeps its time";
    advance(HOUR + 10);
    ASSERT_TRUE(waitChecks("joe", 2));
}

TEST_F(StatusScheduleTest, ARefreshDuringAScheduledCheckWaitsAndAnswersItsOwnRunsText)
{
    storeOne("u=joe/a=acme");
    ASSERT_EQ(w_.check(), "");
    // The scheduled check is held at the server, then fails with a server error.
    Gate gate;
    // Installed after the direct check, so call 1 is the scheduled one. Only that call is held and
    // fails; the refresh is call 2 and gets a normal reply.
    const std::atomic<int>& calls = answerStatusCalls([&gate](int call) {
        if (call == 1) {
            gate.pass();
            throw vlopsim::RpcError{bj::object{{"code", -5}, {"message", "busy"}}};
        }
    });
    advance(2 * HOUR + 10);
    // The refresh may be sent only once the scheduled check is known to be running, otherwise it
    // might run first.
    ASSERT_TRUE(gate.waitForCaller());

    Answers answers;
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    EXPECT_TRUE(answers.wait(1, 300ms).empty()) << "the refresh waits for the scheduled check";
    EXPECT_NE(pushtest::logText().find("postponed untill other status update(s) finish"), std::string::npos);
    gate.open();
    // The single empty text is the refresh's own result; the server error of the scheduled check
    // must not reach it.
    EXPECT_EQ(answers.wait(1), std::vector<std::string>{""});
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(StatusScheduleTest, TwoRefreshesOfOneDatabaseBothRun)
{
    storeOne("u=joe/a=acme");
    Answers answers;
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    EXPECT_EQ(answers.wait(2), (std::vector<std::string>{"", ""}));
    // The second request is neither merged with the first nor answered from its result: each makes
    // its own call.
    EXPECT_EQ(w_.statusCalls().size(), 2u);
    EXPECT_EQ(checksOf(StatusWorld::USER_DB), 2u);
}

// A database scheduled 5 hours ahead is refreshed and its owners now say `found` hours.
class StatusRescheduleTest : public StatusScheduleTest, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(StatusRescheduleTest, ARefreshKeepsTheEarlierOfTheTwoChecks)
{
    // The check stands at 5 hours. Finding 2 brings it forward to 2, while finding 8 leaves it at
    // 5.
    const auto [found, expectedHours] = GetParam();
    storeOne("u=joe/a=acme");
    w_.storePart("inet/u=joe/a=acme", R"({"status_update_hours":5})");
    ASSERT_EQ(w_.check(), "");
    // Without this starting point the case of 8 hours would prove nothing.
    ASSERT_NEAR(nextCheckIn("joe"), 5 * HOUR, 5);
    w_.storePart("inet/u=joe/a=acme", R"({"status_update_hours":)" + std::to_string(found) + "}");
    ASSERT_EQ(w_.check(), "");
    EXPECT_NEAR(nextCheckIn("joe"), expectedHours * HOUR, 5);
    EXPECT_EQ(w_.updater->requestCount(), 1u) << "one entry per database";
}

INSTANTIATE_TEST_SUITE_P(Intervals, StatusRescheduleTest,
                         testing::Values(std::pair{2, 2}, std::pair{8, 5}),
                         [](const auto& info) { return "Found" + std::to_string(info.param.first) + "Hours"; });

TEST_F(StatusScheduleTest, AfterDisablingOnlyRefreshesWithAnAnswerRun)
{
    storeOne("u=joe/a=acme");
    ASSERT_EQ(w_.check(), "");
    ASSERT_EQ(w_.updater->requestCount(), 1u);
    const auto scheduledLines = [] { return pushtest::count(pushtest::logText(), "scheduled next check at"); };
    const std::size_t scheduledBefore = scheduledLines();
    w_.updater->disableScheduled();
    // The one scheduled check is removed at once, as no check is running.
    EXPECT_EQ(w_.updater->requestCount(), 0u);
    EXPECT_NE(pushtest::logText().find("Disabling scheduled status updates (1 request pending), removing all"),
              std::string::npos);

    // A request without a reply function is refused once scheduling is disabled.
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB);
    EXPECT_EQ(w_.updater->requestCount(), 0u);
    EXPECT_NE(pushtest::logText().find("Automatic status updates disabled or service stopping"), std::string::npos);

    // A refresh held at the server, a plain request and another refresh behind it.
    Gate gate;
    const std::atomic<int>& calls = answerStatusCalls([&gate](int call) {
        if (call == 1)
            gate.pass();
    });
    Answers answers;
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    ASSERT_TRUE(gate.waitForCaller());
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB);  // ignored: disabled
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    // The running refresh still counts, so 2 means the held one and the one waiting behind it; the
    // plain request added nothing.
    EXPECT_EQ(w_.updater->requestCount(), 2u);
    gate.open();
    EXPECT_EQ(answers.wait(2), (std::vector<std::string>{"", ""}));
    // The count is polled because the last answer may arrive before its request has left the list.
    EXPECT_TRUE(pushtest::waitUntil([&] { return w_.updater->requestCount() == 0; })) << "nothing scheduled again";
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(scheduledLines(), scheduledBefore) << "no check was scheduled after disabling";
}

TEST_F(StatusScheduleTest, DisablingDuringACheckRemovesTheWaitingPlainRequests)
{
    storeOne("u=joe/a=acme");
    storeOne("u=bob/a=other", "bob");
    Gate gate;
    // Every call passes the gate, but once it is open the later ones go through without waiting.
    answerStatusCalls([&gate](int) { gate.pass(); });
    Answers answers;
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    ASSERT_TRUE(gate.waitForCaller());
    w_.updater->checkDB(w_.hostPort(), "bob");
    w_.updater->checkDBIfNotQueued(w_.hostPort(), "bob");  // already queued
    w_.updater->checkDB(w_.hostPort(), "bob", answers.reply());
    // These are the running check of joe, the plain request for bob and the one for bob with an
    // answer. The "if not queued" request added nothing.
    EXPECT_EQ(w_.updater->requestCount(), 3u);
    w_.updater->disableScheduled();
    EXPECT_NE(pushtest::logText().find(
                  "Disabling scheduled status updates (3 requests executing/waiting), removing any non-interactive ones"),
              std::string::npos);
    // Only the plain request goes: 3 - 1 = 2. The running check and the waiting one with an answer
    // both finish.
    EXPECT_EQ(w_.updater->requestCount(), 2u);
    gate.open();
    EXPECT_EQ(answers.wait(2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(checksOf("bob"), 1u);
}

TEST_F(StatusScheduleTest, AStopDropsTheScheduledChecks)
{
    storeOne("u=joe/a=acme");
    ASSERT_EQ(w_.check(), "");
    ASSERT_EQ(w_.updater->requestCount(), 1u);
    // The world's destructor makes the same two calls again, so stopping twice must work.
    w_.updater->requestStop();
    w_.updater->waitStopped();
    EXPECT_EQ(w_.updater->requestCount(), 0u);
    Answers answers;
    // Unlike after disabling, even a request with a reply function is not taken.
    w_.updater->checkDB(w_.hostPort(), StatusWorld::USER_DB, answers.reply());
    EXPECT_EQ(w_.updater->requestCount(), 0u) << "a stopping updater takes nothing";
    // Three hours is well past the default of two, so a check that survived the stop would start
    // now. The one check counted below is the direct one from the beginning.
    advance(3 * HOUR);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(checksOf(StatusWorld::USER_DB), 1u);
}

} // namespace
