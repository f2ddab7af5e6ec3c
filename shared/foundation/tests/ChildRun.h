#pragma once

// Runs a test program as a child with extra environment, stdin text, and its standard
// output and error in files; every wait is bounded.

#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testchild {

std::string readFile(const std::filesystem::path& path);

class ChildRun {
public:
    // env: variables to set (a value of nullopt removes the variable).
    ChildRun(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
             const std::filesystem::path& workDir, const std::string& stdinText = {});

    pid_t pid() const { return child_.pid(); }
    // The exit code; fails the test (and kills the child) when it does not end in time.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::string out() const { return readFile(outPath_); }
    std::string err() const { return readFile(errPath_); }
    // Waits until standard output holds the text; false at the deadline.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void kill(int signal) { child_.kill(signal); }

private:
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    platform::ChildProcess child_;
};


// True when a user who owns none of them may pass through every folder down to this test
// program's own: only then can a program switched to another user (nobody) run this build's
// programs and libraries. A build inside a private folder (mode 0700) is out of its reach.
bool buildReachableByOthers();

// Stops a process with SIGSTOP and waits until the kernel shows every one of its threads
// stopped: kill() only queues the signal, and a thread busy on another CPU serves on for a
// moment, so a test that stops a server to make it hang must wait for this. False at the
// deadline.
bool stopProcess(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Everything a child logged: its standard error (where lines go before a log file is
// set up) and every file under the program-data folder it was given.
std::string loggedText(const ChildRun& run, const std::filesystem::path& programData);

} // namespace testchild
