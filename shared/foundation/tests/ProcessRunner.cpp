/*
 * Starts a program from an argument vector, collects its two output streams and exit code within a
 * time limit, and reads and writes whole files for the tests. runProcess hands the write ends of
 * two pipes to the child and polls the read ends until both are finished, and only then waits for
 * the child. runOk builds on it and turns a non-zero exit code into an exception. A failed start
 * and a timeout are reported as std::runtime_error.
 */
#include "shared/foundation/tests/ProcessRunner.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        // Close-on-exec keeps the original pipe ends out of the started program. The copies made
        // by dup2 do not carry the flag, so it gets just its descriptors 1 and 2.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i)
    {
        if (fds[i] >= 0)
            ::close(fds[i]);
        // The -1 makes a second call harmless. Without it the destructor could close a number that
        // has since been reused for another file.
        fds[i] = -1;
    }
};

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const boost::filesystem::path& workDir)
{
    Pipe out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads standard input sees end of file at once and does not wait for the
    // terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call. argv must hold at least the program
    // name, as args[0] is what gets started.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    // The parent has to give up its write ends, or the read ends would never report end of file.
    out.closeEnd(1);
    err.closeEnd(1);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew on each pass, so steady output cannot extend the limit.
        // waitpid after the kill keeps the child from staying behind as a zombie.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            throw std::runtime_error(argv[0] + " did not finish in time");
        }
        const int n = poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR)
            break;
        // Both pipes are served in the same loop, because a child blocked on one full pipe would
        // never finish the other.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                // poll ignores negative descriptors, so the slot can stay and the index still
                // matches sinks. The Pipe object closes the real descriptor.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string runOk(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  const boost::filesystem::path& workDir)
{
    ProcessResult r = runProcess(argv, timeout, workDir);
    // The message carries both streams, since some tools print their errors to standard output.
    if (r.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed (" + std::to_string(r.exitCode) + "): " + r.err + r.out);
    return r.out;
}

std::string python()
{
    return boost::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string readFile(const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream all;
    // For an empty file this inserts nothing, and the result is an empty string, not an error.
    all << in.rdbuf();
    return all.str();
}

void writeFile(const boost::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check also catches a missing
    // parent folder.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace testsupport
