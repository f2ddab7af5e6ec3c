#include "servicelib/cfg/DelayInfo.h"

#include "servicelib/cfg/LocalTime.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>

namespace Cfg {

namespace {

constexpr int MINUTES_PER_HOUR = 60;
constexpr std::int32_t LAST_MINUTE_OF_DAY = 23 * 60 + 59;

json::Array intsToJArr(const std::set<std::int32_t>& values)
{
    json::Array arr;
    for (std::int32_t v : values)
        arr.push_back(v);
    return arr;
}

// A chosen submission day: today moved by a number of days, or a day of a month.
// Day numbers may lie outside the month; the local-time conversion carries them over.
struct Day {
    int year = 0;
    int month = 0;
    std::int64_t mday = 0;
};

constexpr std::int64_t SECONDS_PER_DAY = 24 * 60 * 60;

// The zone's offset from UTC at the moment, as the local-time conversion has it.
std::optional<long> utcOffsetAt(std::int64_t moment)
{
    const auto t = static_cast<std::time_t>(moment);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    return local.tm_gmtoff;
}

// The first moment in (after - 1 s, before] at which the offset is no longer the one
// in effect at `after`: the moment of a change of the clocks between the two.
std::optional<std::int64_t> changeBetween(std::int64_t after, std::int64_t before, long offsetBefore)
{
    while (before - after > 1) {
        const std::int64_t mid = after + (before - after) / 2;
        const std::optional<long> offset = utcOffsetAt(mid);
        if (!offset)
            return std::nullopt;
        (*offset == offsetBefore ? after : before) = mid;
    }
    return before;
}

// A local wall-clock time written as seconds, counted as if the zone were UTC: wall
// times compare and move like numbers, and no moment is chosen yet.
using WallSeconds = std::int64_t;

WallSeconds wallOf(std::int64_t moment, long offset) { return moment + offset; }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the first of the month (1 to 12) of the proleptic Gregorian
// calendar.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month)
{
    year -= month <= 2;
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The calendar fields as wall seconds; fields outside their ranges carry over, as in
// timegm, but with plain arithmetic (this runs twice for every time point).
WallSeconds wallSecondsOf(const std::tm& t)
{
    const std::int64_t months = std::int64_t(t.tm_year) * 12 + t.tm_mon;
    const std::int64_t year = 1900 + floorDiv(months, 12);
    const std::int64_t month = months - floorDiv(months, 12) * 12 + 1;
    const std::int64_t days = daysFromCivil(year, month) + t.tm_mday - 1;
    return days * SECONDS_PER_DAY + std::int64_t(t.tm_hour) * 3600 + std::int64_t(t.tm_min) * 60 + t.tm_sec;
}

// The moments at which the local clock shows the wall time: none when the clocks
// skip over it, two when they go back over it. The zone's offset a day before and a
// day after covers every change near the time (zones change at most once a day).
struct WallMoments {
    std::optional<std::int64_t> first, second;
    long offsetBefore = 0, offsetAfter = 0;
};

std::optional<WallMoments> momentsOf(WallSeconds wall)
{
    const std::optional<long> before = utcOffsetAt(wall - SECONDS_PER_DAY);
    const std::optional<long> after = utcOffsetAt(wall + SECONDS_PER_DAY);
    if (!before || !after)
        return std::nullopt;
    WallMoments moments{std::nullopt, std::nullopt, *before, *after};
    if (*before == *after) {
        moments.first = wall - *before; // no change near: the common case
        return moments;
    }
    for (long offset : {*before, *after}) {
        const std::int64_t candidate = wall - offset;
        const std::optional<long> actual = utcOffsetAt(candidate);
        if (!actual)
            return std::nullopt;
        if (*actual != offset)
            continue;
        if (!moments.first || candidate < *moments.first) {
            moments.second = moments.first;
            moments.first = candidate;
        } else if (candidate != *moments.first) {
            moments.second = candidate;
        }
    }
    return moments;
}

// The moment at which the local clock first reaches the wall time. A scheduled time
// that the clocks go back over happens on its first showing; one that they skip over
// happens at the change, when the clock jumps past it. So moments follow the order
// of their wall times on change days as well.
std::optional<std::int64_t> firstReached(WallSeconds wall)
{
    const std::optional<WallMoments> moments = momentsOf(wall);
    if (!moments)
        return std::nullopt;
    if (moments->first)
        return moments->first;
    if (moments->offsetAfter <= moments->offsetBefore)
        return std::nullopt;
    return changeBetween(wall - moments->offsetAfter, wall - moments->offsetBefore, moments->offsetBefore);
}

// The latest wall time the local clock has shown up to now. After the clocks went
// back, that is the time just before the change until the clock passes it again: a
// slot in the repeated hour has already happened, and it is not due a second time.
std::optional<std::tm> wallReachedBy(const std::tm& now)
{
    const WallSeconds wall = wallSecondsOf(now);
    const std::optional<WallMoments> moments = momentsOf(wall);
    if (!moments)
        return std::nullopt;
    if (moments->offsetBefore == moments->offsetAfter)
        return now;
    // The offset that the local-time conversion wrote tells the two showings apart.
    std::int64_t moment = 0;
    if (moments->second && now.tm_gmtoff == moments->offsetAfter && now.tm_gmtoff != moments->offsetBefore)
        moment = *moments->second;
    else if (moments->first)
        moment = *moments->first;
    else
        return std::nullopt;

    WallSeconds reached = wall;
    const std::optional<long> offsetDayAgo = utcOffsetAt(moment - SECONDS_PER_DAY);
    const std::optional<long> offsetNow = utcOffsetAt(moment);
    if (!offsetDayAgo || !offsetNow)
        return std::nullopt;
    if (*offsetDayAgo > *offsetNow) {
        const std::optional<std::int64_t> change = changeBetween(moment - SECONDS_PER_DAY, moment, *offsetDayAgo);
        if (!change)
            return std::nullopt;
        reached = std::max(reached, wallOf(*change - 1, *offsetDayAgo));
    }
    const auto t = static_cast<std::time_t>(reached);
    std::tm result{};
    if (!gmtime_r(&t, &result))
        return std::nullopt;
    return result;
}

// The moment at which the clock first reaches the minute of the day (a minute of 1440
// or more, or below 0, and a day number outside its month carry over), or -1.
std::int64_t toSeconds(const std::tm& now, const Day& day, std::int32_t minute)
{
    if (day.mday < INT_MIN || day.mday > INT_MAX)
        return -1;
    std::tm t = now;
    t.tm_year = day.year;
    t.tm_mon = day.month;
    t.tm_mday = static_cast<int>(day.mday);
    t.tm_hour = minute / MINUTES_PER_HOUR;
    t.tm_min = minute % MINUTES_PER_HOUR;
    t.tm_sec = 0;
    const WallSeconds wall = wallSecondsOf(t);
    // Far outside the stored range (a day from it either way covers every offset).
    if (wall < LOCAL_TIME_MIN - SECONDS_PER_DAY || wall > LOCAL_TIME_MAX + SECONDS_PER_DAY)
        return -1;
    const std::optional<std::int64_t> moment = firstReached(wall);
    if (!moment || *moment < LOCAL_TIME_MIN || *moment > LOCAL_TIME_MAX)
        return -1;
    return *moment;
}

Day movedBy(const std::tm& now, std::int64_t days)
{
    return Day{now.tm_year, now.tm_mon, now.tm_mday + days};
}

// 1 Monday to 7 Sunday.
int isoWeekDay(const std::tm& now) { return now.tm_wday == 0 ? 7 : now.tm_wday; }

int minuteOfDay(const std::tm& now) { return now.tm_hour * MINUTES_PER_HOUR + now.tm_min; }

} // namespace

DelayInfo::DelayInfo(const json::Object& obj)
    : count_(static_cast<std::int32_t>(obj["count"].asIntSafe())),
      weekDays_(jArrToInts(obj["week_days"])),
      monthDays_(jArrToInts(obj["month_days"])),
      minutes_(jArrToInts(obj["mins"])),
      consolidateUseExtrPreset_(obj["consolidate_use_extr_preset"].asBoolSafe())
{
    const json::Value maxLetters = obj["max_letters"];
    if (!maxLetters.isEmpty())
        maxLetters_ = static_cast<std::uint32_t>(maxLetters.asInt());
}

std::set<std::int32_t> DelayInfo::jArrToInts(const json::Value& arr)
{
    std::set<std::int32_t> values;
    if (arr.isEmpty())
        return values;
    for (const json::Value& v : arr.asArray())
        values.insert(static_cast<std::int32_t>(static_cast<std::uint32_t>(v.asInt())));
    return values;
}

json::Object DelayInfo::serialize() const
{
    json::Object obj;
    if (count_ != 0)
        obj["count"] = count_;
    if (!weekDays_.empty())
        obj["week_days"] = intsToJArr(weekDays_);
    if (!monthDays_.empty())
        obj["month_days"] = intsToJArr(monthDays_);
    if (!minutes_.empty())
        obj["mins"] = intsToJArr(minutes_);
    if (maxLetters_ != MAX_LTRS_DEF)
        obj["max_letters"] = maxLetters_;
    if (consolidateUseExtrPreset_)
        obj["consolidate_use_extr_preset"] = true;
    return obj;
}

bool DelayInfo::operator==(const DelayInfo& other) const
{
    return count_ == other.count_ && maxLetters_ == other.maxLetters_ && weekDays_ == other.weekDays_ &&
           monthDays_ == other.monthDays_ && minutes_ == other.minutes_ &&
           consolidateUseExtrPreset_ == other.consolidateUseExtrPreset_;
}

int DelayInfo::lastDayOfMonth(int month, int year)
{
    switch (month) {
    case 1: {
        const long long y = 1900LL + year;
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    case 3:
    case 5:
    case 8:
    case 10:
        return 30;
    default:
        return 31;
    }
}

std::set<std::int32_t> DelayInfo::adjustDaysInMonthForMaxDay(int maxDay) const
{
    std::set<std::int32_t> limited;
    for (std::int32_t d : monthDays_)
        limited.insert(std::min(d, maxDay));
    return limited;
}

std::int64_t DelayInfo::nextSubmitTimePoint(const std::tm& given) const
{
    const std::optional<std::tm> reached = wallReachedBy(given);
    if (!reached)
        return -1;
    const std::tm& now = *reached;
    const int m = minuteOfDay(now);
    const bool late = minutes_.empty() || m >= *minutes_.rbegin();
    Day day;
    bool today = false;

    if (!weekDays_.empty()) {
        const int d = isoWeekDay(now);
        const auto found = weekDays_.lower_bound(d);
        const std::int64_t nextWeek = static_cast<std::int64_t>(*weekDays_.begin()) - d + 7;
        std::int64_t delta = nextWeek;
        if (found != weekDays_.end() && *found > d) {
            delta = static_cast<std::int64_t>(*found) - d;
        } else if (found != weekDays_.end()) {
            if (!late) {
                delta = 0;
            } else {
                const auto after = std::next(found);
                if (after != weekDays_.end())
                    delta = static_cast<std::int64_t>(*after) - d;
            }
        }
        day = movedBy(now, delta);
        today = delta == 0;
    } else if (!monthDays_.empty()) {
        const std::set<std::int32_t> limited = adjustDaysInMonthForMaxDay(lastDayOfMonth(now.tm_mon, now.tm_year));
        auto found = limited.lower_bound(now.tm_mday);
        if (found != limited.end() && *found == now.tm_mday) {
            if (!late)
                today = true;
            else
                ++found;
        }
        if (found != limited.end()) {
            day = Day{now.tm_year, now.tm_mon, *found};
        } else {
            const int month = now.tm_mon == 11 ? 0 : now.tm_mon + 1;
            const int year = now.tm_mon == 11 ? now.tm_year + 1 : now.tm_year;
            day = Day{year, month, std::min(*monthDays_.begin(), lastDayOfMonth(month, year))};
        }
    } else {
        day = movedBy(now, late ? 1 : 0);
        today = !late;
    }

    std::int32_t minute = 0;
    if (!minutes_.empty()) {
        if (today) {
            const auto after = minutes_.upper_bound(m);
            minute = after != minutes_.end() ? *after : LAST_MINUTE_OF_DAY;
        } else {
            minute = *minutes_.begin();
        }
    }
    return toSeconds(now, day, minute);
}

std::int64_t DelayInfo::lastSubmitTimePoint(const std::tm& given) const
{
    const std::optional<std::tm> reached = wallReachedBy(given);
    if (!reached)
        return -1;
    const std::tm& now = *reached;
    const int m = minuteOfDay(now);
    const bool early = !minutes_.empty() && m < *minutes_.begin();
    Day day;
    bool today = false;

    if (!weekDays_.empty()) {
        const int d = isoWeekDay(now);
        const auto found = weekDays_.lower_bound(d);
        std::int64_t delta = 0;
        if (found != weekDays_.end() && *found == d && !early) {
            today = true;
        } else if (found == weekDays_.begin()) {
            delta = static_cast<std::int64_t>(*weekDays_.rbegin()) - d - 7;
        } else {
            delta = static_cast<std::int64_t>(*std::prev(found)) - d;
        }
        day = movedBy(now, delta);
    } else if (!monthDays_.empty()) {
        const std::set<std::int32_t> limited = adjustDaysInMonthForMaxDay(lastDayOfMonth(now.tm_mon, now.tm_year));
        const auto found = limited.lower_bound(now.tm_mday);
        if (found != limited.end() && *found == now.tm_mday && !early) {
            today = true;
            day = Day{now.tm_year, now.tm_mon, now.tm_mday};
        } else if (found == limited.begin()) {
            const int month = now.tm_mon == 0 ? 11 : now.tm_mon - 1;
            const int year = now.tm_mon == 0 ? now.tm_year - 1 : now.tm_year;
            day = Day{year, month, std::min(*monthDays_.rbegin(), lastDayOfMonth(month, year))};
        } else {
            day = Day{now.tm_year, now.tm_mon, *std::prev(found)};
        }
    } else {
        day = movedBy(now, early ? -1 : 0);
        today = !early;
    }

    std::int32_t minute = 0;
    if (!minutes_.empty()) {
        if (today) {
            const auto after = minutes_.upper_bound(m);
            minute = after != minutes_.begin() ? *std::prev(after) : 0;
        } else {
            minute = *minutes_.rbegin();
        }
    }
    return toSeconds(now, day, minute);
}

} // namespace Cfg
