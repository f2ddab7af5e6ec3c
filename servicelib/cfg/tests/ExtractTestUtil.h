#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace extracttest {

inline const char* const TEST_TZ = "Europe/Berlin";

// Local time of the process is Berlin's for the rest of the test program.
inline void useTestTimeZone()
{
    setenv("TZ", TEST_TZ, 1);
    tzset();
}

// GNU date as the independent reading of a local time: the seconds of dateArg in the
// test time zone, or nothing when date rejects it. The child is waited for at most 10 s.
inline std::optional<long long> gnuDateSeconds(const std::string& dateArg)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string tz = std::string("TZ=") + TEST_TZ;
    std::vector<char*> env{tz.data(), nullptr};
    std::string prog = "/usr/bin/date", d = "-d", when = dateArg, fmt = "+%s";
    std::vector<char*> argv{prog.data(), d.data(), when.data(), fmt.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start /usr/bin/date");
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buf[128];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
        return std::nullopt;
    return std::stoll(out);
}

} // namespace extracttest
