#pragma once

#include <atomic>

namespace VLSvc {

// Base of every long-lived component of the service: the service asks each to stop, then
// waits for each in reverse order of registration.
class SvcStateChangeI {
public:
    SvcStateChangeI() = default;
    SvcStateChangeI(const SvcStateChangeI&) = delete;
    SvcStateChangeI& operator=(const SvcStateChangeI&) = delete;
    virtual ~SvcStateChangeI() = default;

    // The component's name for the log.
    virtual const char* name() const = 0;
    // Asks the component to finish; returns the stop flag's previous value. Writes the
    // trace line "<name> stopping..." when verbose logging is on.
    virtual bool requestStop();
    // Blocks until the work the component had started is finished. Called without any
    // service lock held.
    virtual void waitStopped() = 0;

    bool stopRequested() const noexcept { return stop_.load(); }

protected:
    // For a component that lives through restarts: it serves again.
    void clearStopRequest() noexcept { stop_.store(false); }

private:
    std::atomic<bool> stop_{false};
};

} // namespace VLSvc
