#include "servicelib/cfg/DelayInfo.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"
#include "servicelib/cfg/tests/ExtractTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using Cfg::DelayInfo;

namespace {

void useTimeZone(const std::string& zone)
{
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

DelayInfo schedule(const std::string& json) { return DelayInfo(cfgtest::obj(json).asObject()); }

std::tm localTm(long long seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Local times are read by GNU date in the row's zone: the expected moments do not come
// from the conversion under test, and the zones' daylight-saving changes are GNU's.
struct TimePointCase {
    const char* zone;
    const char* schedule;
    const char* now;
    const char* next; // "" when the row checks only the last point
    const char* last; // "" when the row checks only the next point
};

void PrintTo(const TimePointCase& c, std::ostream* os)
{
    *os << c.zone << ' ' << c.schedule << " at " << c.now;
}

// "Europe_Berlin_3": the row's zone and its place in the table.
std::string caseName(const ::testing::TestParamInfo<TimePointCase>& info)
{
    std::string name = info.param.zone;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name + "_" + std::to_string(info.index);
}

class DelayInfoTimePoints : public ::testing::TestWithParam<TimePointCase> {
protected:
    void TearDown() override { extracttest::useTestTimeZone(); }
};

TEST_P(DelayInfoTimePoints, AgreeWithGnuDate)
{
    const TimePointCase& c = GetParam();
    useTimeZone(c.zone);
    const auto nowSeconds = extracttest::gnuDateSeconds(c.now, c.zone);
    ASSERT_TRUE(nowSeconds) << c.now;
    const std::tm now = localTm(*nowSeconds);
    const DelayInfo d = schedule(c.schedule);
    if (*c.next) {
        const auto expected = extracttest::gnuDateSeconds(c.next, c.zone);
        ASSERT_TRUE(expected) << c.next;
        EXPECT_EQ(d.nextSubmitTimePoint(now), *expected) << "next, expected " << c.next;
    }
    if (*c.last) {
        const auto expected = extracttest::gnuDateSeconds(c.last, c.zone);
        ASSERT_TRUE(expected) << c.last;
        EXPECT_EQ(d.lastSubmitTimePoint(now), *expected) << "last, expected " << c.last;
    }
}

// 2024-03-13 is a Wednesday.
INSTANTIATE_TEST_SUITE_P(
    Examples, DelayInfoTimePoints,
    ::testing::Values(
        // No days, no minutes: every midnight.
        TimePointCase{"UTC", "{}", "2024-03-13 09:00", "2024-03-14 00:00", "2024-03-13 00:00"},
        // One slot a day, before it and just after it.
        TimePointCase{"UTC", R"({"mins":[600]})", "2024-03-13 09:00", "2024-03-13 10:00", "2024-03-12 10:00"},
        TimePointCase{"UTC", R"({"mins":[600]})", "2024-03-13 10:00:30", "2024-03-14 10:00", "2024-03-13 10:00:00"},
        // Monday and Wednesday at 08:00.
        TimePointCase{"UTC", R"({"week_days":[1,3],"mins":[480]})", "2024-03-13 09:00", "2024-03-18 08:00",
                      "2024-03-13 08:00"},
        TimePointCase{"UTC", R"({"week_days":[1,3],"mins":[480]})", "2024-03-13 07:00", "2024-03-13 08:00",
                      "2024-03-11 08:00"},
        TimePointCase{"UTC", R"({"week_days":[1,3],"mins":[480]})", "2024-03-17 12:00", "2024-03-18 08:00",
                      "2024-03-13 08:00"},
        // Sundays only: after the slot the next one is a week later.
        TimePointCase{"UTC", R"({"week_days":[7],"mins":[600]})", "2024-03-17 11:00", "2024-03-24 10:00",
                      "2024-03-17 10:00"},
        // Week days win over month days.
        TimePointCase{"UTC", R"({"week_days":[3],"month_days":[14],"mins":[480]})", "2024-03-13 09:00",
                      "2024-03-20 08:00", "2024-03-13 08:00"},
        // The 31st stands for a shorter month's last day.
        TimePointCase{"UTC", R"({"month_days":[31],"mins":[1020]})", "2024-04-30 12:00", "2024-04-30 17:00",
                      "2024-03-31 17:00"},
        TimePointCase{"UTC", R"({"month_days":[31],"mins":[1020]})", "2024-04-30 18:00", "2024-05-31 17:00",
                      "2024-04-30 17:00"},
        TimePointCase{"UTC", R"({"month_days":[31],"mins":[1020]})", "2023-02-28 18:00", "2023-03-31 17:00",
                      "2023-02-28 17:00"},
        TimePointCase{"UTC", R"({"month_days":[31],"mins":[1020]})", "2024-03-10 12:00", "", "2024-02-29 17:00"},
        TimePointCase{"UTC", R"({"month_days":[31],"mins":[1020]})", "2023-03-10 12:00", "", "2023-02-28 17:00"},
        TimePointCase{"UTC", R"({"month_days":[30],"mins":[540]})", "2024-02-10 12:00", "2024-02-29 09:00",
                      "2024-01-30 09:00"},
        // Across the year's end, both ways.
        TimePointCase{"UTC", R"({"month_days":[15],"mins":[600]})", "2024-12-31 12:00", "2025-01-15 10:00",
                      "2024-12-15 10:00"},
        TimePointCase{"UTC", R"({"month_days":[15],"mins":[600]})", "2024-01-10 12:00", "2024-01-15 10:00",
                      "2023-12-15 10:00"},
        // A listed day without minutes: never today for the next point, midnight for the last.
        TimePointCase{"UTC", R"({"month_days":[10,20]})", "2024-03-10 12:00", "2024-03-20 00:00",
                      "2024-03-10 00:00"},
        TimePointCase{"UTC", R"({"month_days":[10]})", "2024-03-10 12:00", "2024-04-10 00:00", "2024-03-10 00:00"},
        // Minute 1440 carries over into the next day.
        TimePointCase{"UTC", R"({"mins":[1440]})", "2024-03-13 09:00", "2024-03-14 00:00", "2024-03-13 00:00"}),
    caseName);

// Days on which the clocks change; the slots lie outside the changed hour.
INSTANTIATE_TEST_SUITE_P(
    DaylightSaving, DelayInfoTimePoints,
    ::testing::Values(
        TimePointCase{"Europe/Berlin", R"({"mins":[600]})", "2024-03-30 12:00", "2024-03-31 10:00",
                      "2024-03-30 10:00"},
        TimePointCase{"Europe/Berlin", R"({"mins":[600]})", "2024-03-31 09:00", "2024-03-31 10:00",
                      "2024-03-30 10:00"},
        TimePointCase{"Europe/Berlin", R"({"mins":[60]})", "2024-03-31 12:00", "2024-04-01 01:00",
                      "2024-03-31 01:00"},
        TimePointCase{"Europe/Berlin", "{}", "2024-03-31 12:00", "2024-04-01 00:00", "2024-03-31 00:00"},
        TimePointCase{"Europe/Berlin", R"({"week_days":[7],"mins":[600]})", "2024-10-26 12:00", "2024-10-27 10:00",
                      "2024-10-20 10:00"},
        TimePointCase{"Europe/Berlin", R"({"month_days":[27],"mins":[240]})", "2024-10-27 12:00",
                      "2024-11-27 04:00", "2024-10-27 04:00"},
        TimePointCase{"America/New_York", R"({"mins":[540]})", "2024-03-09 20:00", "2024-03-10 09:00",
                      "2024-03-09 09:00"},
        TimePointCase{"America/New_York", R"({"mins":[540]})", "2024-03-10 08:00", "2024-03-10 09:00",
                      "2024-03-09 09:00"},
        TimePointCase{"America/New_York", R"({"month_days":[3],"mins":[720]})", "2024-11-02 12:00",
                      "2024-11-03 12:00", "2024-10-03 12:00"},
        TimePointCase{"America/New_York", R"({"week_days":[7],"mins":[180]})", "2024-11-03 12:00",
                      "2024-11-10 03:00", "2024-11-03 03:00"}),
    caseName);

// Slots inside the changed hour happen when the clock first reaches them: on the first
// showing of a repeated time, at the change for a skipped one; never twice.
INSTANTIATE_TEST_SUITE_P(
    SlotInTheChangedHour, DelayInfoTimePoints,
    ::testing::Values(
        TimePointCase{"Europe/Berlin", R"({"mins":[150]})", "2024-10-27 02:40 +0200", "2024-10-28 02:30",
                      "2024-10-27 02:30 +0200"},
        TimePointCase{"Europe/Berlin", R"({"mins":[150]})", "2024-10-27 02:10 +0100", "2024-10-28 02:30",
                      "2024-10-27 02:30 +0200"},
        TimePointCase{"Europe/Berlin", R"({"mins":[150]})", "2024-10-27 02:20 +0200", "2024-10-27 02:30 +0200",
                      "2024-10-26 02:30"},
        TimePointCase{"Europe/Berlin", R"({"mins":[150,180]})", "2024-10-27 02:50 +0100", "2024-10-27 03:00",
                      "2024-10-27 02:30 +0200"},
        TimePointCase{"Europe/Berlin", R"({"mins":[150]})", "2024-03-31 03:10", "2024-04-01 02:30",
                      "2024-03-31 03:00"},
        TimePointCase{"Europe/Berlin", R"({"mins":[150]})", "2024-03-31 01:50", "2024-03-31 03:00",
                      "2024-03-30 02:30"},
        TimePointCase{"America/New_York", R"({"mins":[90]})", "2024-11-03 01:20 -0500", "2024-11-04 01:30",
                      "2024-11-03 01:30 -0400"},
        TimePointCase{"America/New_York", R"({"week_days":[7],"mins":[150]})", "2024-03-10 03:05",
                      "2024-03-17 02:30", "2024-03-10 03:00"}),
    caseName);

// Calendar arithmetic of the test's own, in UTC, for the brute-force search below.
int daysInMonth(int year, int month0)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month0 == 1 && leap ? 29 : DAYS[month0];
}

bool isScheduledDay(const DelayInfo& d, const std::tm& day)
{
    if (!d.daysInWeek().empty())
        return d.daysInWeek().count(day.tm_wday == 0 ? 7 : day.tm_wday) != 0;
    if (!d.daysInMonth().empty()) {
        const int length = daysInMonth(day.tm_year + 1900, day.tm_mon);
        for (int listed : d.daysInMonth())
            if (std::min(listed, length) == day.tm_mday)
                return true;
        return false;
    }
    return true;
}

// The scheduled moments of the day `offset` days from now's day, ascending.
std::vector<long long> slotsOfDay(const DelayInfo& d, const std::tm& now, int offset)
{
    std::tm day = now;
    day.tm_mday += offset;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    const long long midnight = timegm(&day); // normalises day as well
    std::vector<long long> slots;
    if (!isScheduledDay(d, day))
        return slots;
    if (d.minutesInDay().empty())
        slots.push_back(midnight);
    for (int m : d.minutesInDay())
        slots.push_back(midnight + 60LL * m);
    return slots;
}

TEST(DelayInfoProperty, PointsAreTheNeighbouringSlotsOfNow)
{
    useTimeZone("UTC");
    std::mt19937 rng(20240313);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 3000; ++round) {
        std::set<std::int32_t> weekDays, monthDays, minutes;
        const int kind = pick(0, 2);
        for (int i = pick(1, 3); kind == 0 && i > 0; --i)
            weekDays.insert(pick(1, 7));
        for (int i = pick(1, 3); kind == 1 && i > 0; --i)
            monthDays.insert(pick(1, 31));
        for (int i = pick(0, 3); i > 0; --i)
            minutes.insert(pick(0, 1439));
        DelayInfo d;
        d.setDaysInWeek(std::move(weekDays));
        d.setDaysInMonth(std::move(monthDays));
        d.setMinutesInDay(std::move(minutes));
        // Any second between 2000 and 2037.
        const long long nowSeconds = 946684800LL + std::uniform_int_distribution<long long>(0, 1166400000LL)(rng);
        const std::tm now = localTm(nowSeconds);
        const std::string trace = cfgtest::text(d.serialize()) + " at " + std::to_string(nowSeconds);
        SCOPED_TRACE(trace);

        const long long next = d.nextSubmitTimePoint(now);
        const long long last = d.lastSubmitTimePoint(now);
        ASSERT_LE(last, nowSeconds);
        ASSERT_LT(nowSeconds, next);

        long long expectedNext = -1;
        for (int offset = 0; offset <= 62 && expectedNext < 0; ++offset)
            for (long long slot : slotsOfDay(d, now, offset))
                if (slot > nowSeconds && expectedNext < 0)
                    expectedNext = slot;
        long long expectedLast = -1;
        for (int offset = 0; offset >= -62 && expectedLast < 0; --offset) {
            const std::vector<long long> slots = slotsOfDay(d, now, offset);
            for (auto it = slots.rbegin(); it != slots.rend() && expectedLast < 0; ++it)
                if (*it <= nowSeconds)
                    expectedLast = *it;
        }
        ASSERT_EQ(next, expectedNext);
        ASSERT_EQ(last, expectedLast);
    }
    extracttest::useTestTimeZone();
}

// The slots of a schedule, found by walking the clock minute by minute: a slot happens
// at the first minute whose wall time reaches it, that is when a scheduled wall time
// lies after the latest wall time shown so far and at or before the one shown now.
class ClockWalk {
public:
    explicit ClockWalk(const DelayInfo& d) : d_(d) {}

    // The first slot after now, and the latest slot at or before now; -1 when none is
    // found within the window.
    std::pair<long long, long long> around(long long nowSeconds, int windowDays) const
    {
        const long long start = nowSeconds - nowSeconds % 60 - 60LL * 1440 * windowDays;
        long long last = -1;
        long long shown = wall(start - 60);
        for (long long minute = start; minute <= nowSeconds + 60LL * 1440 * windowDays; minute += 60) {
            const long long w = wall(minute);
            bool slot = false;
            for (long long t = shown + 60; t <= w && !slot; t += 60)
                slot = scheduled(t);
            shown = std::max(shown, w);
            if (!slot)
                continue;
            if (minute > nowSeconds)
                return {minute, last};
            last = minute;
        }
        return {-1, last};
    }

private:
    static long long wall(long long moment)
    {
        const std::tm local = localTm(moment);
        return moment + local.tm_gmtoff;
    }
    bool scheduled(long long wallSeconds) const
    {
        const auto t = static_cast<std::time_t>(wallSeconds);
        std::tm day{};
        gmtime_r(&t, &day);
        if (!isScheduledDay(d_, day))
            return false;
        const int minute = day.tm_hour * 60 + day.tm_min;
        return d_.minutesInDay().empty() ? minute == 0 : d_.minutesInDay().count(minute) != 0;
    }
    const DelayInfo& d_;
};

TEST(DelayInfoProperty, PointsAreTheNeighbouringSlotsAcrossClockChanges)
{
    struct Zone {
        const char* name;
        const char* changeDays[4]; // local dates of the changes, spring and autumn
        int changeHour;            // the local hour at which the clocks change
    };
    const Zone zones[] = {
        {"Europe/Berlin", {"2024-03-31", "2024-10-27", "2025-03-30", "2025-10-26"}, 2},
        {"America/New_York", {"2024-03-10", "2024-11-03", "2025-03-09", "2025-11-02"}, 1},
    };
    std::mt19937 rng(20241027);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const Zone& zone : zones) {
        useTimeZone(zone.name);
        for (const char* changeDay : zone.changeDays) {
            const auto midnight = extracttest::gnuDateSeconds(changeDay, zone.name);
            ASSERT_TRUE(midnight) << changeDay;
            for (int round = 0; round < 40; ++round) {
                // Week days or no days: the clock walk stays within eight days.
                std::set<std::int32_t> weekDays, minutes;
                for (int i = pick(0, 3); i > 0; --i)
                    weekDays.insert(pick(1, 7));
                // Slots around the changed hours, and anywhere.
                for (int i = pick(0, 4); i > 0; --i)
                    minutes.insert(pick(0, 1) ? pick(zone.changeHour * 60 - 30, zone.changeHour * 60 + 90)
                                              : pick(0, 1439));
                DelayInfo d;
                d.setDaysInWeek(std::move(weekDays));
                d.setMinutesInDay(std::move(minutes));
                // Any second from the day before the change to the day after it.
                const long long nowSeconds = *midnight + pick(-86400, 2 * 86400);
                const std::tm now = localTm(nowSeconds);
                SCOPED_TRACE(std::string(zone.name) + " " + cfgtest::text(d.serialize()) + " at "
                             + std::to_string(nowSeconds));

                const long long next = d.nextSubmitTimePoint(now);
                const long long last = d.lastSubmitTimePoint(now);
                ASSERT_LE(last, nowSeconds);
                ASSERT_LT(nowSeconds, next);
                const int window = d.daysInWeek().empty() ? 2 : 8;
                const auto [expectedNext, expectedLast] = ClockWalk(d).around(nowSeconds, window);
                ASSERT_EQ(next, expectedNext);
                ASSERT_EQ(last, expectedLast);
            }
        }
    }
    extracttest::useTestTimeZone();
}

TEST(DelayInfoJson, ReadsSetsAndWritesOnlyWhatDiffers)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {R"({"week_days":[3,1,3]})", R"({"week_days":[1,3]})"},
        {R"({"count":5,"month_days":[31,1],"mins":[600,0],"max_letters":3,"consolidate_use_extr_preset":true})",
         R"({"consolidate_use_extr_preset":true,"count":5,"max_letters":3,"mins":[0,600],"month_days":[1,31]})"},
        // Defaults and lenient keys of another type leave nothing to write.
        {R"({"count":"5","max_letters":1,"consolidate_use_extr_preset":1,"week_days":[]})", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const DelayInfo d = schedule(c.in);
        EXPECT_EQ(cfgtest::text(d.serialize()), c.out);
        EXPECT_EQ(DelayInfo(d.serialize()), d);
    }
    EXPECT_TRUE(schedule(R"({"mins":[600]})").timeNotSpecified());
    EXPECT_FALSE(schedule(R"({"month_days":[1]})").timeNotSpecified());
    EXPECT_NE(schedule(R"({"max_letters":2})"), DelayInfo());
}

TEST(DelayInfoJson, WrongTypesThrow)
{
    for (const char* bad : {R"({"mins":[600,"700"]})", R"({"week_days":"1"})", R"({"month_days":[1.5]})",
                            R"({"max_letters":null})", R"({"max_letters":"2"})", R"({"mins":[null]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(schedule(bad), json::Exc);
    }
}

// Values no editor writes still give an answer: a point or -1, never a fault.
TEST(DelayInfoTimePointsRange, ExtremeDaysAndMinutesAreHandled)
{
    useTimeZone("UTC");
    const std::tm now = localTm(1710320400); // 2024-03-13 09:00 UTC
    for (const char* json :
         {R"({"week_days":[-2147483648,2147483647],"mins":[-2147483648,2147483647]})",
          R"({"week_days":[0,8],"mins":[-1,1440]})",
          R"({"month_days":[-2147483648,0,99,2147483647],"mins":[2147483647]})",
          R"({"month_days":[-5],"mins":[-2147483648]})", R"({"mins":[-2147483648,2147483647]})"}) {
        SCOPED_TRACE(json);
        const DelayInfo d = schedule(json);
        for (long long point : {d.nextSubmitTimePoint(now), d.lastSubmitTimePoint(now)})
            EXPECT_TRUE(point == -1 || point >= 0) << point;
    }
    extracttest::useTestTimeZone();
}

} // namespace
