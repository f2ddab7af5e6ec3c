/*
 * Converts between Unix seconds and the packed DOS form through the C library's local time, so
 * both directions depend on the time zone of the process. The high 16 bits hold year, month and
 * day, the low 16 bits hour, minute and half the seconds.
 */
#include "shared/foundation/DosTime.h"

#include <ctime>

namespace Compress {

std::uint32_t unixToDosTime(std::int64_t secondsUtc)
{
    const std::time_t t = static_cast<std::time_t>(secondsUtc);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    const int year = local.tm_year + 1900;
    if (year < 1980)
        return (0u << 25) | (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // The factors 512, 32 and 2048 are shifts by 9, 5 and 11: 2024-03-05 gives 44 * 512 + 3 * 32 +
    // 5 = 22629.
    const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    return (date << 16) | time;
}

std::int64_t dosToUnixTime(std::uint32_t dosTime)
{
    std::tm local{};
    local.tm_sec = static_cast<int>(dosTime & 0x1f) * 2;
    local.tm_min = static_cast<int>((dosTime >> 5) & 0x3f);
    local.tm_hour = static_cast<int>((dosTime >> 11) & 0x1f);
    local.tm_mday = static_cast<int>((dosTime >> 16) & 0x1f);
    local.tm_mon = static_cast<int>((dosTime >> 21) & 0x0f) - 1;
    local.tm_year = static_cast<int>((dosTime >> 25) & 0x7f) + 80;
    local.tm_isdst = -1; // let the C library decide daylight saving for that date
    return static_cast<std::int64_t>(std::mktime(&local));
}

} // namespace Compress
