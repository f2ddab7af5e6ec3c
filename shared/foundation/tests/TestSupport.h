#pragma once
// Helpers for foundation tests: scratch folders, files, and forked child processes
// whose end is awaited with a bound.

#include "shared/foundation/Log.h"
#include "tests/support/TempDir.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// ctest points the product's base folders into the build tree; a test program started
// by hand gets folders under the system's temp folder instead of the real ones.
inline const bool kBaseFoldersSet = [] {
    for (const char* name : {"VL_PROGRAMDATA", "VL_LOCALAPPDATA"}) {
        if (std::getenv(name) == nullptr) {
            boost::filesystem::path folder =
                boost::filesystem::temp_directory_path() / ("vl-tests-" + std::to_string(::getuid())) / name;
            ::setenv(name, folder.c_str(), 0);
        }
    }
    return true;
}();

// A fresh folder, removed with everything in it at the end of the scope. It lies in
// the build tree's scratch area when ctest gives one, else in the system's temp folder.
class ScratchDir : public testfs::BasicTempDir<boost::filesystem::path> {
public:
    ScratchDir() : BasicTempDir(root()) {}

private:
    static std::filesystem::path root()
    {
        const char* base = std::getenv("VL_TEST_BINARY_DIR");
        return base ? std::filesystem::path(base) / "test-scratch" / "tmp" : std::filesystem::temp_directory_path();
    }
};

inline std::string readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const boost::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const boost::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const boost::filesystem::directory_entry& entry : boost::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines the calling thread has written to the process's log file, head included.
// Other processes of the same test program may write to the same file at the same
// time; their lines carry other thread ids.
inline std::vector<std::string> ownLogLines()
{
    std::ostringstream mark;
    mark << " [" << std::hex << ::gettid() << "]: ";
    std::vector<std::string> own;
    boost::system::error_code ec;
    if (!boost::filesystem::exists(Log::getLogFilePath(), ec))
        return own;
    for (const std::string& line : splitLines(readFile(Log::getLogFilePath())))
        if (line.find(mark.str()) != std::string::npos)
            own.push_back(line);
    return own;
}

// The calling thread's log lines written since the mark was made.
class OwnLogSince {
public:
    OwnLogSince() : before_(ownLogLines().size()) {}
    std::string text() const
    {
        std::vector<std::string> lines = ownLogLines();
        std::string joined;
        for (std::size_t i = before_; i < lines.size(); ++i)
            joined += lines[i] + "\n";
        return joined;
    }

private:
    std::size_t before_;
};

// A forked child running body(); its exit code is 0 when body() returned without a
// failed expectation, 1 after a failed expectation and 2 after an exception.
class Child {
public:
    explicit Child(const std::function<void()>& body)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            int code = 0;
            try {
                body();
                code = ::testing::Test::HasFailure() ? 1 : 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child: %s\n", e.what());
                code = 2;
            } catch (...) {
                code = 2;
            }
            std::fflush(nullptr);
            ::_exit(code);
        }
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The raw wait status, or -1 when the child has not ended within the timeout (it
    // is then killed).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return status;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // True when the child exited with code 0 within the timeout.
    bool succeeded(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        int status = wait(timeout);
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Runs body() in a forked child and expects it to succeed.
inline void inChild(const std::function<void()>& body)
{
    Child child(body);
    EXPECT_TRUE(child.succeeded());
}

} // namespace testsupport

#include <poll.h>

namespace testsupport {

// A pipe used as a one-shot signal between a parent and a forked child.
class Signal {
public:
    Signal()
    {
        if (::pipe(fds_) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Signal()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void raise(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            if (::write(fds_[1], "x", 1) != 1)
                throw std::runtime_error("signal write failed");
    }

    // True when a signal came within the timeout.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        pollfd p{fds_[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        char byte;
        return ::read(fds_[0], &byte, 1) == 1;
    }

private:
    int fds_[2];
};

} // namespace testsupport
