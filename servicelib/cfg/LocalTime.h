#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// Local-time conversions of the extraction values. The range is the one the stored
// values have always had: 1970-01-01 00:00:00 UTC up to 3000-12-31 23:59:59 UTC;
// anything outside counts as no time.
namespace Cfg {

inline constexpr std::int64_t LOCAL_TIME_MIN = 0;
inline constexpr std::int64_t LOCAL_TIME_MAX = 32535215999; // 3000-12-31 23:59:59 UTC

// The seconds of a local calendar time (out-of-range parts carry over, tm_isdst as
// given), or nothing outside the range.
std::optional<std::int64_t> localTimeToSeconds(std::tm calendar);

// "%Y/%m/%d %H:%M:%S" of the local time of the seconds; empty outside the range.
std::string localTimeText(std::int64_t seconds);

// The current local year (for dates written without one).
int currentLocalYear();

} // namespace Cfg
