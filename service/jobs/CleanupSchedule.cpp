#include "service/jobs/CleanupSchedule.h"

#include "service/core/Config.h"
#include "servicelib/cfg/LocalTime.h"

#include <ctime>
#include <stdexcept>

namespace VLSvc {

namespace {

std::tm localCalendar(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    if (!localtime_r(&t, &calendar))
        throw std::runtime_error("Local time of " + std::to_string(seconds) + " is not known");
    return calendar;
}

} // namespace

std::int64_t nextCleanupTime(std::int64_t now, unsigned weekDay, unsigned hour)
{
    std::tm calendar = localCalendar(now);
    const int today = calendar.tm_wday;
    const int wanted = static_cast<int>(weekDay % 7);
    calendar.tm_mday += wanted > today ? wanted - today : wanted - today + 7;
    calendar.tm_hour = static_cast<int>(hour);
    calendar.tm_min = 0;
    calendar.tm_sec = 0;
    // Today's daylight-saving flag would shift the hour of a run on the other side of a
    // change; the C library decides it for the day of the run.
    calendar.tm_isdst = -1;
    const auto seconds = Cfg::localTimeToSeconds(calendar);
    if (!seconds)
        throw std::runtime_error("The next cleanup time is out of range");
    return *seconds;
}

std::string cleanupTimeText(std::int64_t when)
{
    const std::tm calendar = localCalendar(when);
    return std::string(weekDayName(static_cast<unsigned>(calendar.tm_wday))) + ", " + std::to_string(calendar.tm_mday) +
           "/" + std::to_string(calendar.tm_mon + 1) + "/" + std::to_string(calendar.tm_year + 1900) + " " +
           std::to_string(calendar.tm_hour) + ":" + std::to_string(calendar.tm_min) + ":" +
           std::to_string(calendar.tm_sec);
}

} // namespace VLSvc
