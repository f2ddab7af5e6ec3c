#include "platform/console/ControlSignals.h"

#include <csignal>
#include <ctime>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

namespace platform::console {

namespace {

sigset_t controlSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, sig);
    return set;
}

// How often the signal thread looks at its stop flag.
constexpr long POLL_NANOS = 100L * 1000 * 1000;

} // namespace

ControlSignals::ControlSignals(std::function<void(int)> onSignal, std::function<void()> restoreTerminal)
    : onSignal_(std::move(onSignal)), restoreTerminal_(std::move(restoreTerminal))
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = controlSet();
    if (const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "Cannot block the control signals");
    thread_ = std::thread([this] { run(); });
}

ControlSignals::~ControlSignals()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void ControlSignals::run()
{
    const sigset_t set = controlSet();
    const timespec step{0, POLL_NANOS};
    while (!stop_) {
        const int sig = sigtimedwait(&set, nullptr, &step);
        if (sig <= 0)
            continue;
        if (onSignal_)
            onSignal_(sig);
        if (restoreTerminal_)
            restoreTerminal_();
        // The default action ends the process; the signal must reach it unblocked.
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        // Only a signal whose default action is to be ignored comes back here.
    }
}

} // namespace platform::console
