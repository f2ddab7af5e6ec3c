#include "platform/process/ChildReaper.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// Holds the pidfds of children that no caller waits for and reaps each as it ends.
// The thread sleeps in poll() on those pidfds and an eventfd that wakes it for new
// children and for shutdown; the destructor (at process exit) joins it.
class ChildReaper {
public:
    ChildReaper() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~ChildReaper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable())
            thread_.join();
        for (int fd : pending_)
            close(fd);
        for (int fd : watched_)
            close(fd);
        if (wake_ >= 0)
            close(wake_);
    }

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    void add(int pidfd)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || wake_ < 0) {
            close(pidfd);
            return;
        }
        pending_.push_back(pidfd);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        wake();
    }

private:
    void wake() noexcept
    {
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
        }
    }

    void run()
    {
        // Children already gone when they were handed over are reaped at once; the
        // others when their pidfd turns readable. The timeout only bounds each sleep.
        constexpr int SLEEP_MS = 1000;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                watched_.insert(watched_.end(), pending_.begin(), pending_.end());
                pending_.clear();
            }
            std::vector<pollfd> fds;
            fds.push_back({wake_, POLLIN, 0});
            for (int fd : watched_)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), SLEEP_MS) < 0 && errno != EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t n = read(wake_, &count, sizeof count);
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                siginfo_t info{};
                waitid(P_PIDFD, static_cast<id_t>(fds[i].fd), &info, WEXITED | WNOHANG);
                close(fds[i].fd);
                watched_.erase(std::find(watched_.begin(), watched_.end(), fds[i].fd));
            }
        }
    }

    std::mutex mutex_;
    bool stopping_ = false;
    const int wake_;
    std::vector<int> pending_;  // guarded by mutex_
    std::vector<int> watched_;  // the reaper thread's own
    std::thread thread_;
};

ChildReaper& reaper()
{
    static ChildReaper instance;
    return instance;
}

} // namespace

void reapLater(int pidfd) noexcept
{
    try {
        reaper().add(pidfd);
    } catch (...) {
        close(pidfd);
    }
}

} // namespace platform
