#pragma once

// Runs an independent reader (python3, xmllint) with a fixed argument list, never
// through a shell, and waits for it at most the given time.
#include <chrono>
#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;   // -1 when it did not exit normally or timed out
    bool timedOut = false;
    std::string output;  // standard output and standard error together
};

ChildResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
