/*
 * Sleeps on its own thread until a deadline, then aborts the process unless the destructor came
 * first. limitMs_, guarded by the mutex, is also the armed flag: the destructor zeroes it, then
 * wakes and joins the thread.
 */
#include "service/core/CriticalOpWatchdog.h"

#include "shared/foundation/Log.h"

#include <cstdlib>

namespace VLSvc {

CriticalOpWatchdog::CriticalOpWatchdog(std::chrono::milliseconds limit) : limitMs_(limit.count())
{
    thread_ = std::thread([this] { watch(); });
}

CriticalOpWatchdog::~CriticalOpWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        limitMs_ = 0;
    }
    cv_.notify_all();
    thread_.join();
}

void CriticalOpWatchdog::watch()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    const auto now = Clock::now();
    // Adding a huge limit to now would overflow the clock, so the deadline is capped at
    // time_point::max().
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    const auto deadline = limitMs_ >= room.count() ? Clock::time_point::max()
                                                   : now + std::chrono::milliseconds(limitMs_);
    // An early or spurious wake loops back to the same deadline.
    while (limitMs_ != 0) {
        cv_.wait_until(lock, deadline);
        if (limitMs_ != 0 && Clock::now() >= deadline) {
            {
                Log::Lock logLock(LogPriority::Critical);
                logLock.logStreamLine() << "Critical service opertion timed out. Forcefully aborting the service process!"
                                        << std::endl;
            }
            std::abort();
        }
    }
}

} // namespace VLSvc
