#include "platform/console/ControlSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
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

// The signal thread is woken at once by a stop; the slice only bounds each wait.
constexpr int WAIT_SLICE_MS = 1000;

int openOrThrow(int fd, const char* what)
{
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return fd;
}

} // namespace

ControlSignals::Descriptor::~Descriptor()
{
    reset(-1);
}

void ControlSignals::Descriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

ControlSignals::ControlSignals(std::function<void(int)> onSignal, std::function<void()> restoreTerminal)
    : onSignal_(std::move(onSignal)), restoreTerminal_(std::move(restoreTerminal))
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = controlSet();
    if (const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "Cannot block the control signals");
    signals_.reset(openOrThrow(signalfd(-1, &set, SFD_CLOEXEC), "Cannot take the control signals"));
    wake_.reset(openOrThrow(eventfd(0, EFD_CLOEXEC), "Cannot make the signal thread's wake-up"));
    thread_ = std::thread([this] { run(); });
}

ControlSignals::~ControlSignals()
{
    stop_ = true;
    // Wakes the signal thread at once: a program's exit does not wait for a poll.
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (thread_.joinable())
        thread_.join();
}

void ControlSignals::run()
{
    while (!stop_) {
        pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(fds, 2, WAIT_SLICE_MS) <= 0 || (fds[0].revents & POLLIN) == 0)
            continue;
        signalfd_siginfo info{};
        if (::read(signals_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int sig = static_cast<int>(info.ssi_signo);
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
