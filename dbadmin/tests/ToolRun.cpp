/*
 * Runs the tool either to its end with the output captured, or on a pseudo-terminal where a test
 * can type, send signals and read along. PtyRun forks in its constructor, and from then on output
 * is collected only while waitFor() or wait() runs, both of which poll in short steps up to a
 * deadline. wait() also reaps the process and records that, which tells the destructor whether it
 * still has to kill it. The helpers turn raw terminal bytes into lines and compare terminal modes.
 */
#include "dbadmin/tests/ToolRun.h"

#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dbtool {

namespace fs = std::filesystem;

ToolResult runTool(const std::vector<std::string>& args, const fs::path& programData, const fs::path& workDir,
                   std::chrono::seconds limit)
{
    std::vector<std::string> argv{VL_DBADMIN_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    testchild::ChildRun run(argv, {{"VL_PROGRAMDATA", programData.string()}, {"TERM", "xterm"}}, workDir);
    ToolResult result;
    result.exitCode = run.wait(limit);
    // Read after the wait, so that it holds what the tool wrote up to its end.
    result.out = run.out();
    return result;
}

std::string toolLog(const fs::path& programData)
{
    const fs::path log = programData / "Vellomar" / "log" / "VLDbAdmin.log";
    // A missing log reads as empty, so a search in it finds nothing instead of failing on the
    // file.
    return fs::exists(log) ? testchild::readFile(log) : std::string();
}

std::vector<std::string> screenLines(const std::string& bytes)
{
    // Starts with one empty line, so the result is never empty, and bytes that end in a newline
    // give an empty last line.
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1b') {
            // CSI: ESC '[' parameters, ended by a letter.
            while (i + 1 < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i + 1])))
                ++i;
            ++i;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            // Overwrites in place after a carriage return: "abc", a return and "X" give "Xbc", as
            // a terminal shows it.
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    return lines;
}

bool hasColourSequences(const std::string& bytes)
{
    return bytes.find("\x1b[") != std::string::npos;
}

PtyRun::PtyRun(const std::vector<std::string>& args, const fs::path& programData, const fs::path& workDir)
{
    std::vector<std::string> argv{VL_DBADMIN_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // execv wants writable pointers and a null at the end. They point into the strings of argv,
    // which must not change from here on.
    std::vector<char*> raw;
    for (auto& arg : argv)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    // putenv keeps the pointer and makes no copy, so this string has to live until execv.
    const std::string dataVar = "VL_PROGRAMDATA=" + programData.string();

    winsize size{};
    size.ws_col = 200;
    size.ws_row = 50;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // The child leaves by _exit on failure, so that it runs none of the test program's
        // cleanup. The codes 126 and 127 reach the test through wait().
        if (chdir(workDir.c_str()) != 0)
            _exit(126);
        putenv(const_cast<char*>(dataVar.c_str()));
        setenv("TERM", "xterm", 1);
        execv(raw[0], raw.data());
        _exit(127);
    }
    tcgetattr(master_, &before_);
}

PtyRun::~PtyRun()
{
    // A reaped pid may already belong to another process, so the signal goes only to one not yet
    // waited for. The waitpid after it leaves no zombie.
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void PtyRun::readAvailable(std::chrono::milliseconds wait)
{
    pollfd in{master_, POLLIN, 0};
    // Nothing within the wait, or an error, just returns; the callers loop and keep the deadline.
    if (poll(&in, 1, static_cast<int>(wait.count())) <= 0)
        return;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    // One read takes at most 4096 bytes. On Linux the master reports an error once the tool's side
    // is closed, and then nothing is added.
    if (got > 0)
        output_.append(buffer, static_cast<std::size_t>(got));
}

bool PtyRun::waitFor(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Searches everything collected so far, so text that came before the call counts too and
    // returns at once.
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        readAvailable(std::chrono::milliseconds(50));
    }
    return true;
}

void PtyRun::press(char key)
{
    ASSERT_EQ(write(master_, &key, 1), 1);
}

void PtyRun::signal(int sig)
{
    ::kill(pid_, sig);
}

int PtyRun::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Reading on while waiting matters: a tool blocked on a full terminal buffer could never
        // end.
        readAvailable(std::chrono::milliseconds(20));
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // What the tool wrote last is still in the terminal.
            for (int i = 0; i < 10; ++i)
                readAvailable(std::chrono::milliseconds(10));
            // An exit code is passed on as it is, and a death by SIGKILL gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The process is left running here; the destructor kills it, as reaped_ is still
            // false.
            ADD_FAILURE() << "the tool did not end in time; output:\n" << output_;
            return -1;
        }
    }
}

termios PtyRun::modeNow() const
{
    termios now{};
    // On Linux the master side gives the attributes of the terminal that the tool sees.
    tcgetattr(master_, &now);
    return now;
}

bool sameMode(const termios& a, const termios& b)
{
    // The line speeds are left out. The control characters are an array, hence the memcmp.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace dbtool
