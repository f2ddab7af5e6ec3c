#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace platform::console {

// The console program's control handler. SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// blocked in the constructing thread, and so in every thread started after it, and are
// taken by one thread of their own through a signalfd: the report runs there, never in
// signal context. After the report the terminal is restored and the signal is raised
// again with its default action, so the process ends as the signal says. SIGPIPE is
// ignored: a closed output gives write errors instead of ending the program.
//
// Construct it first in main, before any other thread starts.
class ControlSignals {
public:
    // onSignal(signal number) reports; restoreTerminal puts the terminal back. Both run
    // on the signal thread. Throws std::system_error when the thread cannot start.
    ControlSignals(std::function<void(int)> onSignal, std::function<void()> restoreTerminal);
    // Stops the signal thread and joins it; the signals stay blocked.
    ~ControlSignals();
    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

private:
    // Owns one file descriptor.
    class Descriptor {
    public:
        Descriptor() = default;
        ~Descriptor();
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        void reset(int fd);
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    void run();

    std::function<void(int)> onSignal_;
    std::function<void()> restoreTerminal_;
    std::atomic<bool> stop_{false};
    Descriptor signals_;  // the blocked control signals, read as they come
    Descriptor wake_;     // an eventfd: a stop wakes the signal thread at once
    std::thread thread_;
};

} // namespace platform::console
