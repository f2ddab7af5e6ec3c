#include "printer/cups/backend/UserSwitch.h"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vlcups {

namespace {

constexpr int SWITCH_FAILED = 1;
constexpr auto WAIT_SLICE = std::chrono::milliseconds(20);

// In the child, before anything of the job runs: the user's groups and ids, and no way back
// to root.
bool becomeUser(const JobAccount& account)
{
    if (::getuid() == account.uid && ::geteuid() == account.uid)
        return true;
    if (::initgroups(account.name.c_str(), account.gid) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0)
        return false;
    return ::setuid(0) != 0;
}

void setEnvironment(const JobAccount& account, const SwitchOptions& options)
{
    ::clearenv();
    for (const auto& [name, value] : options.environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("HOME", account.home.c_str(), 1);
    ::setenv("USER", account.name.c_str(), 1);
    ::setenv("LOGNAME", account.name.c_str(), 1);
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
}

int waitFor(pid_t child, const SwitchOptions& options)
{
    bool forwarded = false;
    auto killAt = std::chrono::steady_clock::time_point::max();
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : SWITCH_FAILED;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("lost the job's process");
        if (options.stop && *options.stop && !forwarded) {
            ::kill(child, SIGTERM);
            forwarded = true;
            killAt = std::chrono::steady_clock::now() + options.grace;
        }
        if (std::chrono::steady_clock::now() > killAt) {
            ::kill(child, SIGKILL);
            killAt = std::chrono::steady_clock::time_point::max();
        }
        std::this_thread::sleep_for(WAIT_SLICE);
    }
}

} // namespace

int runAsUser(const JobAccount& account, const SwitchOptions& options, const std::function<int()>& work)
{
    if (account.uid == 0)
        throw std::runtime_error("no job runs as root (\"" + account.name + "\")");
    if (::geteuid() != 0 && ::geteuid() != account.uid)
        throw std::runtime_error("the backend runs without root rights and cannot print as \"" + account.name +
                                 "\" (install it with mode 0700)");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start the job's process");
    if (child == 0) {
        // cupsd ends a job's process group at once when it stops (SIGKILL): the work runs in a
        // group of its own, so that it outlives the backend long enough to abort what it began.
        ::setpgid(0, 0);
        if (!becomeUser(account)) {
            std::fprintf(stderr, "ERROR: cannot switch to the job's user \"%s\"\n", account.name.c_str());
            ::_exit(SWITCH_FAILED);
        }
        // Asked for after the switch, which clears it: the backend's end stops the work as a
        // forwarded SIGTERM does. A backend gone already has left the work to init.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::raise(SIGTERM);
        setEnvironment(account, options);
        int code = SWITCH_FAILED;
        try {
            code = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: %s\n", e.what());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return waitFor(child, options);
}

} // namespace vlcups
