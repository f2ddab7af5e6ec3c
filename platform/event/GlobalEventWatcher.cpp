/*
 * Runs a thread that waits for the event to be set and then calls onSet_ once. Each round looks at
 * the event first and then sleeps in poll until the folder changes, the destructor writes to
 * stopFd_ or kPollMs runs out. Both callbacks run on that thread, so neither may destroy the
 * watcher, whose destructor joins it.
 */
#include "platform/event/GlobalEventWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

// Also the time after which the setter's liveness is looked at again without a change
// in the folder.
constexpr int kPollMs = 1000;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

GlobalEventWatcher::GlobalEventWatcher(GlobalEvent event, std::function<void()> onSet,
                                       std::function<void(const std::string&)> onProblem)
    : event_(std::move(event)), onSet_(std::move(onSet)), onProblem_(std::move(onProblem)),
      stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (stopFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot make the stop event of the event watcher");
    // Started last, since run uses the members set before it.
    thread_ = std::thread([this] { run(); });
}

GlobalEventWatcher::~GlobalEventWatcher()
{
    const std::uint64_t one = 1;
    // Nobody reads the counter back, so stopFd_ stays readable and the stop is noticed even if the
    // thread was not in poll.
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    // The thread still polls stopFd_, so it must end before the descriptor is closed.
    thread_.join();
    ::close(stopFd_);
}

void GlobalEventWatcher::run()
{
    const std::filesystem::path folder = event_.file().parent_path();
    const Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (watch.get() < 0) {
        onProblem_("Cannot watch " + folder.string() + " for the shutdown event: " + std::strerror(errno));
        return;
    }
    // Added before the first isSet, so an event set in between still wakes poll. IN_MOVED_TO
    // catches the rename in GlobalEvent::set.
    if (::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
        onProblem_("Cannot watch " + folder.string() + " for the shutdown event: " + std::strerror(errno));
        return;
    }
    for (;;) {
        if (event_.isSet()) {
            onSet_();
            return;
        }
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {watch.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, kPollMs);
        if (ready < 0 && errno != EINTR) {
            onProblem_(std::string("Waiting for the shutdown event failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents != 0) {
            alignas(inotify_event) char buffer[4096];
            // Empties the queue, or poll would return at once each time; the contents do not
            // matter, as isSet looks again.
            while (::read(watch.get(), buffer, sizeof buffer) > 0) {
            }
        }
    }
}

} // namespace platform
