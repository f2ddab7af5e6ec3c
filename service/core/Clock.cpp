/*
 * Adds one process-wide offset to the real system and steady clocks, and builds a cancellable wait
 * on the result. Both clocks read the same offset, so they move forward together. A wait measures
 * its deadline against the shifted steady clock and sleeps on a condition variable, which cancel
 * wakes.
 */
#include "service/core/Clock.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace svc {

namespace {

// Nanoseconds added to both clocks; never moved backwards.
std::atomic<std::int64_t> g_offsetNs{0};
std::atomic<bool> g_offsetSet{false};

std::chrono::nanoseconds offset()
{
    return std::chrono::nanoseconds(g_offsetNs.load(std::memory_order_acquire));
}

} // namespace

Clock::SystemTime Clock::systemNow()
{
    return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset());
}

Clock::SteadyTime Clock::steadyNow()
{
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(offset());
}

std::int64_t Clock::systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(systemNow().time_since_epoch()).count();
}

bool Clock::offsetWasSet()
{
    return g_offsetSet.load(std::memory_order_acquire);
}

bool Timer::waitUntil(Clock::SteadyTime deadline)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled_)
            return false;
        const auto now = Clock::steadyNow();
        // The time is read again after each wake, so a spurious or shortened wait only leads to
        // another round.
        if (now >= deadline)
            return true;
        auto wait = deadline - now;
        if (Clock::offsetWasSet())
            wait = std::min<std::chrono::steady_clock::duration>(wait, WAIT_STEP_WHEN_ADVANCED);
        cv_.wait_for(lock, wait);
    }
}

void Timer::cancel()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so it cannot fall between a waiter's check and its sleep, where the
        // notification would be lost.
        cancelled_ = true;
    }
    cv_.notify_all();
}

void Timer::reset()
{
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

bool Timer::cancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

namespace testing {

void advance(std::chrono::nanoseconds by)
{
    if (by.count() < 0)
        throw std::invalid_argument("the service clock never goes back");
    // The flag goes first: a waiter that reads the new offset then also sees the flag and waits in
    // short steps.
    g_offsetSet.store(true, std::memory_order_release);
    g_offsetNs.fetch_add(by.count(), std::memory_order_acq_rel);
}

} // namespace testing

} // namespace svc
