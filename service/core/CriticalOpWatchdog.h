#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace VLSvc {

// Guards a step of the service's start or tear-down that must not hang: when the step
// has not ended (the watchdog was not destroyed) within the limit, the process logs a
// critical line and aborts at once, without any clean-up, so that the service manager's
// recovery can start it afresh. Destroying the watchdog disarms it and joins its thread.
class CriticalOpWatchdog {
public:
    static constexpr std::chrono::milliseconds START_LIMIT{120000};
    static constexpr std::chrono::milliseconds TEAR_DOWN_LIMIT{60000};

    explicit CriticalOpWatchdog(std::chrono::milliseconds limit);
    ~CriticalOpWatchdog();

    CriticalOpWatchdog(const CriticalOpWatchdog&) = delete;
    CriticalOpWatchdog& operator=(const CriticalOpWatchdog&) = delete;

private:
    void watch();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::int64_t limitMs_;  // non-zero: armed
    std::thread thread_;
};

} // namespace VLSvc
