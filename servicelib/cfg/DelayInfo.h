#pragma once

#include "shared/foundation/Json.h"

#include <cstdint>
#include <ctime>
#include <set>

// The schedule of delayed and consolidated submission that a mailing preset carries:
// on which days (week days, else month days) and at which minutes of the local day
// waiting mailings are submitted, and how they are joined into one submission.
namespace Cfg {

class DelayInfo {
public:
    // The "max letters" setting when none is stored.
    static constexpr std::uint32_t MAX_LTRS_DEF = 1;

    DelayInfo() = default;
    // Lenient for "count" and "consolidate_use_extr_preset"; strict for the rest:
    // "week_days", "month_days" and "mins", when present, must be arrays of integers
    // and "max_letters", when present, an integer (json::Exc otherwise).
    explicit DelayInfo(const json::Object& obj);

    // Only the members that differ from the defaults; a default schedule gives {}.
    json::Object serialize() const;

    std::int32_t count() const noexcept { return count_; }
    void setCount(std::int32_t count) noexcept { count_ = count; }
    // 1 Monday to 7 Sunday. When any is given, month days are not looked at.
    const std::set<std::int32_t>& daysInWeek() const noexcept { return weekDays_; }
    void setDaysInWeek(std::set<std::int32_t>&& days) noexcept { weekDays_ = std::move(days); }
    // 1 to 31; a day past a month's end stands for that month's last day.
    const std::set<std::int32_t>& daysInMonth() const noexcept { return monthDays_; }
    void setDaysInMonth(std::set<std::int32_t>&& days) noexcept { monthDays_ = std::move(days); }
    // Minutes after local midnight, 0 to 1439.
    const std::set<std::int32_t>& minutesInDay() const noexcept { return minutes_; }
    void setMinutesInDay(std::set<std::int32_t>&& minutes) noexcept { minutes_ = std::move(minutes); }
    std::uint32_t maxLetters() const noexcept { return maxLetters_; }
    void setMaxLetters(std::uint32_t maxLetters) noexcept { maxLetters_ = maxLetters; }
    bool consolidateUseExtrPreset() const noexcept { return consolidateUseExtrPreset_; }
    void setConsolidateUseExtrPreset(bool v) noexcept { consolidateUseExtrPreset_ = v; }

    // Neither week days nor month days are given (minutes alone do not count).
    bool timeNotSpecified() const noexcept { return weekDays_.empty() && monthDays_.empty(); }

    // The time points of the schedule around `now`, a broken-down local time as
    // localtime_r gives it (tm_wday 0 is Sunday; seconds are ignored; tm_gmtoff tells
    // the two showings of a time apart where the clocks go back). Both answer seconds
    // since 1970 (UTC) of a local moment, or -1, which means "no point": the local-time
    // conversion failed or the moment lies outside the range of stored times (see
    // LocalTime.h).
    //
    // A scheduled time happens when the local clock first reaches it: in the hour the
    // clocks go back over, on its first showing, and only then; in the hour they skip,
    // at the change. So last <= now < next holds on change days as on any other.
    //
    // The first scheduled moment strictly after now's minute.
    std::int64_t nextSubmitTimePoint(const std::tm& now) const;
    // The latest scheduled moment at or before now's minute.
    std::int64_t lastSubmitTimePoint(const std::tm& now) const;

    bool operator==(const DelayInfo& other) const;
    bool operator!=(const DelayInfo& other) const { return !(*this == other); }

private:
    static std::set<std::int32_t> jArrToInts(const json::Value& arr);
    // Days in the month (0 January) of the year (years since 1900, as in std::tm).
    static int lastDayOfMonth(int month, int year);
    std::set<std::int32_t> adjustDaysInMonthForMaxDay(int maxDay) const;

    std::int32_t count_ = 0;
    std::set<std::int32_t> weekDays_;
    std::set<std::int32_t> monthDays_;
    std::set<std::int32_t> minutes_;
    std::uint32_t maxLetters_ = MAX_LTRS_DEF;
    bool consolidateUseExtrPreset_ = false;
};

} // namespace Cfg
