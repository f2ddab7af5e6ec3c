#pragma once

// Test support: runs a real tool with a fixed argument vector (never a shell) and a
// bounded wait, and gives each test its own scratch folder.
#include "tests/support/TempDir.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs argv[0] (looked up in PATH) with the given arguments. A process still running
// after `timeout` is killed and the call throws std::runtime_error.
// The process starts in `workDir` when one is given.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const boost::filesystem::path& workDir = {});

// As runProcess, but throws unless the exit code is 0; returns standard output.
std::string runOk(const std::vector<std::string>& argv,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60),
                  const boost::filesystem::path& workDir = {});

// A fresh folder under the system's temporary folder, removed with the object.
using TempDir = testfs::BasicTempDir<boost::filesystem::path>;

// Debian's own Python (the one scripts/install-deps.sh installs); a PATH lookup may find
// a much slower wrapper first.
std::string python();

std::string readFile(const boost::filesystem::path& file);
void writeFile(const boost::filesystem::path& file, const std::string& bytes);

} // namespace testsupport
