// Platform: starting other programs. No shell is ever involved: the arguments reach the
// program exactly as given.
#include "shared/foundation/Platform.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/CommandLine.h"
#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <limits>
#include <vector>

#include <unistd.h>

namespace {

// The exit status reported for a child that did not end in time (or never started).
constexpr unsigned int NO_EXIT_STATUS = 333333;

} // namespace

unsigned int Platform::exec(const char* const argv[], uint64_t waitMs, std::string*, std::string*) const
{
    const char* program = argv && argv[0] ? argv[0] : "";
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Executing cmd: \"" << program << "\" and waiting " << waitMs << "msecs" << std::endl;
    }

    unsigned int status = NO_EXIT_STATUS;
    int lastError = 0;
    const void* handle = nullptr;
    pid_t pid = 0;
    try {
        platform::ChildProcess child = platform::ChildProcess::spawn(argv);
        pid = child.pid();
        handle = reinterpret_cast<const void*>(static_cast<intptr_t>(child.handle()));
        if (waitMs == 0) {
            status = 0;
        } else {
            constexpr uint64_t MAX_WAIT = std::numeric_limits<int64_t>::max();
            const auto wait = std::chrono::milliseconds(static_cast<int64_t>(std::min(waitMs, MAX_WAIT)));
            if (const std::optional<int> code = child.waitFor(wait))
                status = static_cast<unsigned int>(*code);
        }
        // A child that is still running is left to the reaper as the object goes.
    } catch (const platform::SpawnError& e) {
        lastError = e.code();
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to execute " << program << "! Error code: " << lastError << std::endl;
    }

    if (status == 0)
        return static_cast<unsigned int>(pid);
    Log::Lock lock(LogPriority::Error);
    lock.logStreamLine() << "Execution of " << program << " returned error. Exit status " << status << ", handle "
                         << handle << ", last OS error: " << lastError << std::endl;
    return 0;
}

bool Platform::shellOpenExec(const boost::filesystem::path& file, const std::string& params, bool elevated) const
{
    const std::string argsText = params.empty() ? std::string("no args") : "args \"" + params + "\"";
    const char* modeText = elevated ? "elevated" : "not elevated";
    {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "shell open/execute " << file << " with " << argsText << " running " << modeText
                             << std::endl;
    }

    // Elevated: the file runs as root through polkit. Otherwise a program runs itself
    // and any other file opens in the desktop's handler (which takes no parameters).
    const std::vector<std::string> args = platform::splitCommandLine(params);
    std::vector<const char*> argv;
    if (elevated)
        argv.push_back("pkexec");
    const bool program = elevated || (boost::filesystem::is_regular_file(file) && access(file.c_str(), X_OK) == 0);
    if (!program)
        argv.push_back("xdg-open");
    // A name that starts with "-" is given as "./-name", so that neither helper reads
    // it as an option (neither of them takes "--" as the end of their options).
    const std::string path = file.string().starts_with('-') ? "./" + file.string() : file.string();
    argv.push_back(path.c_str());
    if (program) {
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);

    int error = 0;
    try {
        platform::ChildProcess::spawn(argv.data()).detach();
        return true;
    } catch (const platform::SpawnError& e) {
        error = e.code();
    }
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "shell failed to open/execute " << file << " with " << argsText << " running "
                         << modeText << ". Error code " << error << std::endl;
    return false;
}
