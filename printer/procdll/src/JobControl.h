#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vlprn {

// A manual-reset event: stays signalled until reset, wakes every waiter when set.
class ResumeEvent {
public:
    bool set();
    bool reset();
    // True when signalled within the time-out (nothing: no limit).
    bool wait(std::optional<std::chrono::milliseconds> timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = true;
};

// The state the spooler's control commands drive while the print thread reads the job.
class JobControl {
public:
    static constexpr std::uint32_t PAUSED = 0x1;
    static constexpr std::uint32_t ABORTED = 0x2;
    static constexpr std::uint32_t FINISHED = 0x10;

    bool pause();
    bool resume();
    bool abort();
    bool requestRestart();
    // Cancel and Delete: abort, and a Restart asked before no longer counts.
    bool cancel();
    bool resetWantRestart();
    bool isAborted() const;
    bool isFinished() const { return (flags_.load() & FINISHED) != 0; }
    bool isPaused() const { return (flags_.load() & PAUSED) != 0; }
    // When paused: waits for the resume event; false when the job is aborted.
    bool waitIfPaused(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void markFinished() { flags_.fetch_or(FINISHED); }
    // For a restarted attempt: true (and the aborted bit cleared) when a Restart came and no
    // Cancel or Delete after it.
    bool takeRestart();

private:
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<std::uint8_t> restart_{0};
    std::mutex restartMutex_;  // a Cancel after a Restart is never lost to a restarting attempt
    ResumeEvent resumeEvent_;
};

} // namespace vlprn
