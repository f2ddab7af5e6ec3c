#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

namespace svc {

// The service's clock: the real system and steady clocks plus one process-wide offset
// that only tests move (svc::testing::advance). Every "now" of the service's scheduling
// reads it, so a test can jump hours ahead without waiting.
class Clock {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    static SystemTime systemNow();
    static SteadyTime steadyNow();
    // systemNow in whole seconds since 1970.
    static std::int64_t systemSeconds();
    // True once a test has moved the clock; waits then poll in short steps.
    static bool offsetWasSet();
};

// A cancellable wait on the service clock. Once the clock's offset has been moved, a
// single wait on the real clock lasts at most WAIT_STEP_WHEN_ADVANCED, so a timer wakes
// within that step after a test advanced the clock past its deadline.
class Timer {
public:
    static constexpr std::chrono::milliseconds WAIT_STEP_WHEN_ADVANCED{50};

    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // True when the deadline was reached, false when cancel() came first (also when it
    // came before the call).
    bool waitUntil(Clock::SteadyTime deadline);
    template <typename Rep, typename Period>
    bool waitFor(std::chrono::duration<Rep, Period> delay)
    {
        return waitUntil(Clock::steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay));
    }

    // Ends the current and every later wait until reset().
    void cancel();
    void reset();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool cancelled_ = false;
};

namespace testing {
// Moves the service clock forward (system and steady alike).
void advance(std::chrono::nanoseconds by);
} // namespace testing

} // namespace svc
