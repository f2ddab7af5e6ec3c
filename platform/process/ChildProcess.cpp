/*
 * Starts programs with posix_spawnp and follows each through a pidfd, which stays bound to that
 * process even if its number is reused. spawn gives a ChildProcess that owns the pidfd until
 * waitFor reaps the child and closes it, or release passes it to reapLater. Either way pidfd_
 * becomes -1, which the other methods take as nothing left to wait for or signal. runCommand puts
 * spawn, waitFor and kill together for one captured run.
 */
#include "platform/process/ChildProcess.h"

#include "platform/process/ChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Debian 12's <sys/pidfd.h> lacks C linkage for C++; the system calls are used directly.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}
} // namespace

namespace platform {
namespace {

// posix_spawn's attribute and file-action objects as scoped values.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// Turns waitid's result into one number: exit(3) gives 3, death by SIGKILL (9) gives 128 + 9 =
// 137.
int exitCodeOf(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return ChildProcess::SIGNAL_EXIT_BASE + info.si_status;
}

// The posix_spawn family returns the error number instead of setting errno, so rc is what gets
// reported.
void check(int rc, const char* step)
{
    if (rc != 0)
        throw SpawnError(std::string(step) + ": " + std::strerror(rc), rc);
}

} // namespace

ChildProcess ChildProcess::spawn(const char* const argv[], const SpawnOptions& options)
{
    if (!argv || !argv[0])
        throw SpawnError("No program to start", EINVAL);

    SpawnSetup setup;
    // The child starts with the default disposition of the signals a service frame
    // handles or ignores, and with nothing blocked, whatever this process did.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, sig);
    check(posix_spawnattr_setsigmask(&setup.attr_, &none), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setsigdefault(&setup.attr_, &defaults), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "posix_spawnattr_setflags");

    const int targets[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
    for (int target = 0; target < 3; ++target) {
        // The index is the child's descriptor number; a negative entry adds no action, so that
        // stream is inherited.
        if (targets[target] >= 0)
            check(posix_spawn_file_actions_adddup2(&setup.actions_, targets[target], target),
                  "posix_spawn_file_actions_adddup2");
    }
    // File actions run in the order they were added: closing before the dup2 steps would take away
    // their source descriptors.
    check(posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3), "posix_spawn_file_actions_addclosefrom_np");

    pid_t pid = -1;
    char* const* args = const_cast<char* const*>(argv);
    char* const* envp = options.envp ? const_cast<char* const*>(options.envp) : environ;
    const int rc = posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attr_, args, envp);
    if (rc != 0)
        throw SpawnError(std::string("Cannot start \"") + argv[0] + "\": " + std::strerror(rc), rc);

    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        // Saved before kill and waitpid can overwrite errno. The child is not reaped yet, so pid
        // still names it.
        const int err = errno;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw SpawnError(std::string("pidfd_open: ") + std::strerror(err), err);
    }
    return ChildProcess(pid, pidfd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)),
      exitCode_(std::move(other.exitCode_))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        exitCode_ = std::move(other.exitCode_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept
{
    if (pidfd_ >= 0)
        reapLater(std::exchange(pidfd_, -1));
}

void ChildProcess::detach() noexcept { release(); }

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout)
{
    // Also answers for a child that was detached before it was reaped: nothing, at once.
    if (exitCode_ || pidfd_ < 0)
        return exitCode_;

    using Clock = std::chrono::steady_clock;
    // Beyond a year the wait is as good as endless; the cap keeps the deadline in range.
    const auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24 * 366));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // poll takes an int of milliseconds, about 24.8 days at most, so a wait at the 366-day cap
        // takes several rounds. A deadline already passed gives 0, a single look without sleeping.
        const int slice = static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
        pollfd fd{pidfd_, POLLIN, 0};
        const int ready = poll(&fd, 1, slice);
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        // A slice that ran out ends the wait only if it covered all the time left; after EINTR the
        // loop works out the rest from the fixed deadline.
        if (ready == 0 && left <= slice)
            return std::nullopt;
    }

    siginfo_t info{};
    while (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) != 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    close(std::exchange(pidfd_, -1));
    exitCode_ = exitCodeOf(info);
    return exitCode_;
}

void ChildProcess::kill(int signal) noexcept
{
    if (pidfd_ >= 0)
        pidfdSendSignal(pidfd_, signal);
}

CommandResult runCommand(const char* const argv[], std::chrono::milliseconds timeout)
{
    // A memory file, unlike a pipe, does not fill up for want of a reader, so this process can
    // wait for the child's end first and read afterwards.
    const int out = memfd_create("vl-command-output", MFD_CLOEXEC);
    if (out < 0)
        throw SpawnError(std::string("memfd_create: ") + std::strerror(errno), errno);
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{out};

    SpawnOptions options;
    options.stdoutFd = out;
    ChildProcess child = ChildProcess::spawn(argv, options);
    const std::optional<int> code = child.waitFor(timeout);
    if (!code) {
        child.kill(SIGKILL);
        // Reaps the killed child; if it has not ended by then, the destructor hands it to the
        // reaper.
        child.waitFor(std::chrono::seconds(5));
        throw SpawnError(std::string("\"") + argv[0] + "\" did not end in time", ETIMEDOUT);
    }

    CommandResult result;
    result.exitCode = *code;
    char buffer[4096];
    ssize_t got = 0;
    off_t offset = 0;
    // The child's writes moved the offset it shares with this descriptor; pread ignores it and
    // starts at 0. 5000 bytes arrive as 4096, then 904, then 0 ends the loop.
    while ((got = pread(out, buffer, sizeof buffer, offset)) > 0) {
        result.output.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    return result;
}

} // namespace platform
