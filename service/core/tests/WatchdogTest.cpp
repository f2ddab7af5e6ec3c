/*
 * Checks CriticalOpWatchdog from both sides: a scope that overruns its limit must end the process
 * with SIGABRT and leave a log line, while one left in time must neither hold up the process nor
 * log.
 */
#include "service/core/CriticalOpWatchdog.h"
#include "service/core/tests/OwnLog.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using VLSvc::CriticalOpWatchdog;

class WatchdogTest : public testing::Test, private OwnLog {};

TEST_F(WatchdogTest, AStepThatOutlastsTheLimitAbortsTheProcessAfterTheCriticalLine)
{
    // The threadsafe style runs the statement in a newly started child process, so the abort ends
    // that child and the test can go on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vltest::LogTail log;
    EXPECT_EXIT(
        {
            CriticalOpWatchdog watchdog(50ms);
            std::this_thread::sleep_for(5s);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(log.contains("Critical service opertion timed out. Forcefully aborting the service process!"))
        << log.text();
}

TEST_F(WatchdogTest, AWatchdogDisarmedInTimeLetsTheProcessLive)
{
    vltest::LogTail log;
    const auto begin = std::chrono::steady_clock::now();
    {
        CriticalOpWatchdog watchdog(2s);
        std::this_thread::sleep_for(20ms);
    }
    // Disarming wakes the watchdog at once instead of letting it sleep out the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    {
        CriticalOpWatchdog watchdog(100ms);
        std::this_thread::sleep_for(20ms);
    }
    // The 100 ms limit passes during this sleep (20 + 300 = 320 ms), so surviving it shows the
    // watchdog was disarmed.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(log.contains("Critical service"));
}

} // namespace
