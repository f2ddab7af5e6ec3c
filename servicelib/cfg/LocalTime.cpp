#include "servicelib/cfg/LocalTime.h"

namespace Cfg {

std::optional<std::int64_t> localTimeToSeconds(std::tm calendar)
{
    const std::time_t t = std::mktime(&calendar);
    // mktime's error value -1 lies outside the range as well.
    const auto seconds = static_cast<std::int64_t>(t);
    if (seconds < LOCAL_TIME_MIN || seconds > LOCAL_TIME_MAX)
        return std::nullopt;
    return seconds;
}

std::string localTimeText(std::int64_t seconds)
{
    if (seconds < LOCAL_TIME_MIN || seconds > LOCAL_TIME_MAX)
        return {};
    const auto t = static_cast<std::time_t>(seconds);
    tzset(); // localtime_r need not look at TZ again by itself
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(buf, n);
}

int currentLocalYear()
{
    const std::time_t now = std::time(nullptr);
    tzset();
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

} // namespace Cfg
