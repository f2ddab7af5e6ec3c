#pragma once

#include <cstdint>
#include <string>

namespace VLSvc {

// The next weekly database cleanup after now (seconds since 1970): the configured
// weekday (0 = Sunday) at the configured hour, local time. On the configured weekday
// itself the run is the next week's, also when the hour is still ahead. The local
// time of the result is found afresh, so a week across a daylight-saving change keeps
// the wall-clock hour.
std::int64_t nextCleanupTime(std::int64_t now, unsigned weekDay, unsigned hour);

// "<weekday name>, d/m/yyyy h:m:s" of the local time of when (plain numbers).
std::string cleanupTimeText(std::int64_t when);

} // namespace VLSvc
