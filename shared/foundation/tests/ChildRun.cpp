/*
 * Starts a program with its standard input, output and error tied to files in a work folder, so
 * that a test can read what the child has written at any moment without draining a pipe. The
 * constructor picks the output names, then start() builds the environment, opens the files and
 * spawns; waiting for a text reads the output file again and again. The other helpers ask the
 * kernel, through /proc, whether a process has really stopped and where the test program lies.
 */
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace testchild {

namespace fs = std::filesystem;

namespace {

// True when every thread of the process is stopped (state T, or t under a tracer).
bool allThreadsStopped(pid_t pid)
{
    // With the error_code a process that is already gone counts as not stopped instead of
    // throwing.
    std::error_code error;
    fs::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return false;
    // A listing without a single thread must not pass for a stopped process.
    bool any = false;
    for (const auto& task : tasks) {
        const std::string stat = readFile(task.path() / "stat");
        // The state follows the command name, which is in parentheses and may hold any byte.
        const auto close = stat.rfind(')');
        // In "12 (a) b) T 1" the last parenthesis is found, and the state stands two characters
        // after it. A thread that ended since the listing reads as an empty text, which gives
        // false, and stopProcess() asks again.
        if (close == std::string::npos || close + 2 >= stat.size())
            return false;
        const char state = stat[close + 2];
        if (state != 'T' && state != 't')
            return false;
        any = true;
    }
    return any;
}

} // namespace

// Walks from the program's folder up to the root: for /a/b/test it asks for the others-execute bit
// on /a/b, /a and /. A folder that can't be queried counts as closed.
bool buildReachableByOthers()
{
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error)
        return false;
    for (;; folder = folder.parent_path()) {
        const fs::file_status status = fs::status(folder, error);
        if (error || (status.permissions() & fs::perms::others_exec) == fs::perms::none)
            return false;
        // The root is tested before the loop ends here; its parent_path() is the root again, so
        // without this the loop would not end.
        if (folder == folder.root_path())
            return true;
    }
}

bool stopProcess(pid_t pid, std::chrono::milliseconds timeout)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is looked at before the clock, so a process found stopped gives true even with a
    // timeout of zero.
    while (!allThreadsStopped(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string readFile(const fs::path& path)
{
    // A file that can't be opened gives an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

std::string uniqueName(const char* stem)
{
    // One counter serves every stem: the first run gets stdout-1, stderr-2 and stdin-3. Names are
    // unique within this process only.
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(++counter);
}

int openOrFail(const fs::path& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string());
    return fd;
}

platform::ChildProcess start(const std::vector<std::string>& argv,
                             const std::map<std::string, std::optional<std::string>>& env, const fs::path& workDir,
                             const std::string& stdinText, const fs::path& outPath, const fs::path& errPath)
{
    // Inherited variables that env names are left out first, and those with a value are appended
    // after, so a name is not passed twice and nullopt removes it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string item = *entry;
        if (!env.count(item.substr(0, item.find('='))))
            environment.push_back(item);
    }
    for (const auto& [name, value] : env) {
        if (value)
            environment.push_back(name + "=" + *value);
    }
    // These pointers lead into the strings of environment, which must not change until spawn() has
    // returned; args leans on argv in the same way.
    std::vector<const char*> envp;
    for (const std::string& item : environment)
        envp.push_back(item.c_str());
    envp.push_back(nullptr);
    std::vector<const char*> args;
    for (const std::string& arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);

    const fs::path inPath = workDir / uniqueName("stdin");
    // The temporary stream closes the file at the end of this statement, so the child finds the
    // whole text and then end of file.
    std::ofstream(inPath, std::ios::binary) << stdinText;
    const int in = openOrFail(inPath, O_RDONLY);
    const int out = openOrFail(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    const int err = openOrFail(errPath, O_WRONLY | O_CREAT | O_TRUNC);
    platform::SpawnOptions options;
    options.stdinFd = in;
    options.stdoutFd = out;
    options.stderrFd = err;
    options.envp = envp.data();
    platform::ChildProcess child = platform::ChildProcess::spawn(args.data(), options);
    close(in);
    close(out);
    close(err);
    return child;
}

} // namespace

// outPath_ and errPath_ are declared before child_, so they hold their names when start() uses
// them.
ChildRun::ChildRun(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
                   const fs::path& workDir, const std::string& stdinText)
    : outPath_(workDir / uniqueName("stdout")), errPath_(workDir / uniqueName("stderr")),
      child_(start(argv, env, workDir, stdinText, outPath_, errPath_))
{
}

int ChildRun::wait(std::chrono::milliseconds timeout)
{
    if (std::optional<int> code = child_.waitFor(timeout))
        return *code;
    child_.kill(SIGKILL);
    // Lets the killed child end before its output is read for the message. ADD_FAILURE does not
    // leave the test, so the caller still gets -1.
    child_.waitFor(std::chrono::seconds(10));
    ADD_FAILURE() << "child did not end in time; stdout:\n" << out() << "\nstderr:\n" << err();
    return -1;
}

bool ChildRun::waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole file is searched each time, so a text that arrived in two writes is found as
        // well.
        if (out().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string loggedText(const ChildRun& run, const fs::path& programData)
{
    // The files follow in directory order, which is unspecified: search this text, don't compare
    // it whole.
    std::string text = run.err();
    std::error_code ec;
    if (fs::exists(programData, ec)) {
        for (const auto& entry : fs::recursive_directory_iterator(programData, ec)) {
            if (entry.is_regular_file())
                text += readFile(entry.path());
        }
    }
    return text;
}

} // namespace testchild
