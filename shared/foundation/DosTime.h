#pragma once

#include <cstdint>

namespace Compress {

// MS-DOS date and time as zip entries store them: local time, 2-second resolution,
// years 1980 to 2107. 0 stands for "no time".
//
// Seconds since 1970-01-01 UTC to the DOS form in the local time zone. Times outside
// the DOS range are clamped to its first or last second.
std::uint32_t unixToDosTime(std::int64_t secondsUtc);

// The DOS form, read as local time with daylight saving decided for that date, back to
// seconds since 1970-01-01 UTC.
std::int64_t dosToUnixTime(std::uint32_t dosTime);

} // namespace Compress
