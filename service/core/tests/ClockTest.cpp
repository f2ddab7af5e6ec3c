/*
 * Moves the service clock forward by hand and checks that both of its times follow and that only
 * the timers whose deadline has passed wake up. Three threads block on a timer each and report
 * through atomics, while the test thread advances the clock, watches, cancels and joins. The real
 * steady clock measures how fast they wake, since the service clock is the one being moved.
 */
#include "service/core/Clock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SvcClock, AdvanceMovesBothNowsAndFiresOnlyTheDueTimers)
{
    const auto system0 = svc::Clock::systemNow();
    const auto steady0 = svc::Clock::steadyNow();
    svc::testing::advance(0s);  // the offset counts as set from now on
    ASSERT_TRUE(svc::Clock::offsetWasSet());

    // Three timers an hour apart; each thread records when it woke (real steady clock).
    std::array<svc::Timer, 3> timers;
    std::array<std::atomic<int>, 3> result{};  // 0 waiting, 1 fired, 2 cancelled
    std::vector<std::thread> threads;
    const auto base = svc::Clock::steadyNow();
    for (std::size_t i = 0; i < timers.size(); ++i)
        threads.emplace_back([&, i] { result[i] = timers[i].waitUntil(base + std::chrono::hours(i + 1)) ? 1 : 2; });

    std::this_thread::sleep_for(120ms);
    for (const auto& r : result)
        EXPECT_EQ(r.load(), 0);

    const auto realBefore = std::chrono::steady_clock::now();
    // Passes the deadlines at 1h and 2h but not the one at 3h.
    svc::testing::advance(2h + 30min);
    while ((result[0] == 0 || result[1] == 0) && std::chrono::steady_clock::now() - realBefore < 2s)
        std::this_thread::sleep_for(1ms);
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, 200ms);
    EXPECT_EQ(result[0].load(), 1);
    EXPECT_EQ(result[1].load(), 1);
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(result[2].load(), 0) << "a timer fired before its time";

    // Without this the join below would hang, as the third deadline is still half an hour away.
    timers[2].cancel();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(result[2].load(), 2);

    EXPECT_GE(svc::Clock::systemNow() - system0, 2h + 30min);
    // The extra minute allows for the real time the test itself takes.
    EXPECT_LT(svc::Clock::systemNow() - system0, 2h + 31min);
    EXPECT_GE(svc::Clock::steadyNow() - steady0, 2h + 30min);
    EXPECT_LT(svc::Clock::steadyNow() - steady0, 2h + 31min);

    // A cancelled timer stays cancelled until reset; then it waits again.
    EXPECT_FALSE(timers[2].waitFor(1h));
    timers[2].reset();
    EXPECT_TRUE(timers[2].waitFor(10ms));
    EXPECT_THROW(svc::testing::advance(-1s), std::invalid_argument);
}

} // namespace
