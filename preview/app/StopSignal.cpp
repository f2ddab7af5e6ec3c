/*
 * Turns a signal into an ordinary call on the event loop. The handler writes to one end of a
 * socket pair, the notifier on the other end wakes drain(), and drain() calls the stored function.
 * The global descriptor links handler and object, and also marks that one is installed.
 */
#include "preview/app/StopSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end, for the signal handler (which may use only async-signal-safe calls).
volatile sig_atomic_t g_signalFd = -1;

void onSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    if (g_signalFd >= 0)
        (void)!::write(g_signalFd, &byte, 1);
    errno = saved;
}

struct sigaction g_oldTerm;
struct sigaction g_oldInt;

} // namespace

StopSignal::StopSignal(std::function<void()> onStop) : onStop_(std::move(onStop))
{
    if (g_signalFd >= 0)
        throw std::logic_error("A stop signal handler is already installed");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0)
        throw std::runtime_error("Failed to create the stop signal's socket pair, errno " + std::to_string(errno));
    // Set before the handlers are installed, so the first signal already finds its descriptor.
    g_signalFd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignal::drain);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    ::sigaction(SIGINT, &action, &g_oldInt);
}

StopSignal::~StopSignal()
{
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    g_signalFd = -1;
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void StopSignal::drain()
{
    char bytes[64];
    // The non-blocking read fails once the socket is empty, so several signals waiting together
    // make one call.
    while (::read(fds_[1], bytes, sizeof bytes) > 0) {
    }
    if (onStop_)
        onStop_();
}
