#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace platform {

// A child could not be started; code() is the errno of the failed step.
class SpawnError : public std::runtime_error {
public:
    SpawnError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Where the child's standard descriptors come from; -1 keeps the caller's.
struct SpawnOptions {
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // Null-terminated "NAME=value" list; null = the caller's environment.
    const char* const* envp = nullptr;
};

// One started program. No shell is involved: argv goes to the program as it is, the
// program is looked up in PATH when argv[0] holds no slash, and every descriptor from 3
// up is closed in the child. A child that is destroyed (or detached) before it was
// reaped is handed to the process-wide reaper, so no zombie is ever left behind.
class ChildProcess {
public:
    // Exit code of a child that ended by a signal: 128 + signal number, as shells do.
    static constexpr int SIGNAL_EXIT_BASE = 128;

    // argv: null-terminated, argv[0] is the program. Throws SpawnError.
    static ChildProcess spawn(const char* const argv[], const SpawnOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }
    // The pidfd while the child is not reaped, else -1.
    int handle() const noexcept { return pidfd_; }

    // Waits up to timeout for the child to end and reaps it. Returns its exit code, or
    // nothing when it still runs. After the first result every later call returns it again.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);

    // Sends a signal (ignored once the child is reaped).
    void kill(int signal) noexcept;

    // Gives the child up: it keeps running and the reaper collects it when it ends.
    void detach() noexcept;

private:
    ChildProcess(pid_t pid, int pidfd) noexcept : pid_(pid), pidfd_(pidfd) {}
    void release() noexcept;

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exitCode_;
};

// Runs a program to its end with its standard output captured; a program still running
// at the deadline is killed and reaped. Throws SpawnError when it cannot be started or
// does not end in time (code ETIMEDOUT).
struct CommandResult {
    int exitCode = 0;
    std::string output;
};
CommandResult runCommand(const char* const argv[], std::chrono::milliseconds timeout);

} // namespace platform
