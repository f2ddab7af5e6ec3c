#pragma once
// Local times in a pinned zone, checked against GNU date.

#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace dbtool {

// Seconds since 1970 of a local time, as GNU date computes it in the zone.
inline std::time_t gnuDate(const std::string& zone, const std::string& localTime)
{
    const std::string tz = "TZ=" + zone;
    const char* argv[] = {"env", tz.c_str(), "date", "-d", localTime.c_str(), "+%s", nullptr};
    const platform::CommandResult result = platform::runCommand(argv, std::chrono::seconds(10));
    EXPECT_EQ(result.exitCode, 0) << localTime;
    return static_cast<std::time_t>(std::stoll(result.output));
}

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

} // namespace dbtool
