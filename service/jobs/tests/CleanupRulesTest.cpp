/*
 * Checks two rules of the cleanup job without a database: when the next run is due, and which
 * mailings are old enough to erase. The expected run times come from date(1) under a faked clock,
 * so the calendar arithmetic is compared with an independent implementation. The erasing rule is a
 * table over status, age, retention settings and upload lock.
 */
#include "service/jobs/CleanupPass.h"
#include "service/jobs/CleanupSchedule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The local time zone of one case; the previous one comes back afterwards.
class ZoneScope {
public:
    // TZ belongs to the whole process, and tzset() makes the C library take over the new value.
    explicit ZoneScope(const std::string& zone)
    {
        if (const char* was = std::getenv("TZ"))
            previous_ = was;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (previous_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", previous_.c_str(), 1);
        ::tzset();
    }

private:
    std::string previous_;
};

// Runs a command and returns the number it prints first, or -1 when it cannot be started or prints
// nothing. The caller's checks then stop the test, for example when faketime is not installed.
std::int64_t shellSeconds(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return -1;
    char line[64] = {};
    if (!std::fgets(line, sizeof line, pipe.get()))
        return -1;
    return std::atoll(line);
}

struct ScheduleCase {
    const char* zone;
    const char* now;  // local time in the zone
    // Counted from Sunday as 0, so 5 is Friday.
    unsigned weekDay;
    unsigned hour;
    const char* phrase;  // what date(1) is asked for under the faked time
};

// The next run equals what date(1) calls the next such weekday and hour at that time.
TEST(CleanupScheduleTest, TheNextRunIsTheNextConfiguredWeekdayAtTheConfiguredHour)
{
    // The first case starts on a Sunday at 00:30, before the configured hour, and still expects
    // the run a week later. Where the clock changes in between, whole days of 86400 seconds would
    // miss by an hour: from 23 October 12:00 to Monday 1:00 the wall clock shows 109 hours, but
    // 110 pass.
    const std::vector<ScheduleCase> cases{
        {"Europe/Berlin", "2024-01-07 00:30:00", 0, 1, "next sunday 1:00"},       // on the day: next week
        {"Europe/Berlin", "2024-01-10 12:00:00", 5, 1, "next friday 1:00"},       // later this week
        {"Europe/Berlin", "2024-10-23 12:00:00", 1, 1, "next monday 1:00"},       // summer time ends between
        {"America/New_York", "2024-01-07 00:30:00", 0, 1, "next sunday 1:00"},
        {"America/New_York", "2024-01-10 12:00:00", 5, 23, "next friday 23:00"},
        {"America/New_York", "2024-03-06 12:00:00", 3, 4, "next wednesday 4:00"},  // summer time begins between
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now + " " + c.phrase);
        // The commands get the zone in their own environment; this process switches only
        // afterwards, through ZoneScope.
        const std::string tz = std::string("TZ=") + c.zone + " ";
        const std::int64_t now = shellSeconds(tz + "date -d '" + c.now + "' +%s");
        const std::int64_t expected = shellSeconds(tz + "faketime '" + c.now + "' date -d '" + c.phrase + "' +%s");
        ASSERT_GT(now, 0);
        ASSERT_GT(expected, now);
        const ZoneScope zone(c.zone);
        EXPECT_EQ(VLSvc::nextCleanupTime(now, c.weekDay, c.hour), expected);
    }
    const ZoneScope zone("Europe/Berlin");
    // 1704583800 is Sunday, 7 January 2024, 00:30 in Berlin, so the run falls on the 14th. The
    // text pads no number with zeros.
    EXPECT_EQ(VLSvc::cleanupTimeText(VLSvc::nextCleanupTime(1704583800, 0, 1)), "Sunday, 14/1/2024 1:0:0");
}

struct EraseCase {
    const char* what;
    const char* app;
    long status;
    int ageDays;
    bool uploadLock;
    bool erased;
};

TEST(CleanupRulesTest, AgeErasesOnlyWhatTheOwnersRetentionAndStatusAllow)
{
    constexpr std::int64_t now = 1'700'000'000;
    constexpr std::int64_t day = 86400;
    const char* retention = R"({"retention_days":30})";
    const char* cleanAll = R"({"retention_days":30,"clean_all":true})";
    // Status 100 goes only with clean_all, while -4, -3 and -2 stay even with it and at 400 days.
    // A retention of zero or less turns erasing off, and an upload lock keeps a mailing that would
    // otherwise go.
    const std::vector<EraseCase> cases{
        {"operator status, old", retention, 50, 40, false, true},
        {"new, old, without clean_all", retention, 100, 40, false, false},
        {"new, old, with clean_all", cleanAll, 100, 40, false, true},
        {"operator status, young", retention, 50, 29, false, false},
        {"exactly at the limit", retention, 50, 30, false, false},
        {"no retention", R"({"retention_days":0,"clean_all":true})", 50, 400, false, false},
        {"negative retention", R"({"retention_days":-5})", 50, 400, false, false},
        {"held for delayed submission", cleanAll, -4, 400, false, false},
        {"waiting for upload", cleanAll, -3, 400, false, false},
        {"to be uploaded again", cleanAll, -2, 400, false, false},
        {"uploaded", retention, -1, 40, false, true},
        {"under an upload lock", cleanAll, 50, 400, true, false},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = c.app;
        const Cfg::App app(json::strToObject(text.data(), text.size()), true);
        Ipc::PackInfo pack("p1", c.status, "submit", "t", now - c.ageDays * day);
        if (c.uploadLock)
            pack.users.push_back(Ipc::UseInfo(Ipc::UseInfo::UPLOAD_LOCK, "svc-host"));
        // A few seconds past the age, so that the day boundary case is the exact one only.
        const std::int64_t at = c.ageDays == 30 ? now : now + 5;
        // At exactly 30 days the age equals the retention and the mailing stays, so the comparison
        // is strict. With 29 days the extra 5 seconds still leave it below the limit.
        EXPECT_EQ(VLSvc::erasedByAge(pack, app, at), c.erased);
    }
}

} // namespace
