// Host facts against the system's own tools, starting programs, and the password prompt.
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testchild::readFile;

namespace {

// Runs a system tool and returns its output without trailing newlines, ready for comparing with a
// single value. The arguments are taken by value because the closing null pointer is added here;
// callers leave it out.
std::string tool(std::vector<const char*> argv)
{
    argv.push_back(nullptr);
    std::string text = platform::runCommand(argv.data(), std::chrono::seconds(20)).output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Works on a copy, so two lists can be compared without regard to the order in which the system
// reports their entries.
std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// What the log received while the object lived: standard error (the log's stream
// before a file is set up) and the lines added to the log file.
class LogCapture {
public:
    LogCapture()
    {
        // The file's earlier text is remembered first, so that text() can cut it off and return
        // just what was added since.
        fileBefore_ = fileText();
        testing::internal::CaptureStderr();
    }
    // Call this once per object: fetching the captured standard error also ends the capture that
    // the constructor began.
    std::string text()
    {
        std::string captured = testing::internal::GetCapturedStderr();
        const std::string file = fileText();
        // If the file is now shorter than before, min() keeps the start position within the text;
        // substr() would throw otherwise, and here it yields an empty string.
        return captured + file.substr(std::min(file.size(), fileBefore_.size()));
    }

private:
    static std::string fileText()
    {
        const boost::filesystem::path path = Log::getLogFilePath();
        // A path that is not absolute counts as no log file, and then standard error alone
        // supplies the text.
        return path.is_absolute() ? readFile(path.string()) : std::string();
    }
    std::string fileBefore_;
};

} // namespace

// The expected values come from the tools at run time, so the test holds no facts about one
// particular machine.
TEST(HostFacts, EqualWhatTheSystemToolsReport)
{
    Platform& platform = Platform::inst();
    EXPECT_EQ(platform.osUser(), tool({"id", "-un"}));
    EXPECT_EQ(platform.fullHostName(), tool({"hostname", "-f"}));
    EXPECT_EQ(platform.userEmail(), tool({"id", "-un"}) + "@" + tool({"hostname", "-f"}));
    EXPECT_EQ(platform.osNameWithVersion(), "Windows " + tool({"uname", "-s"}) + " " + tool({"uname", "-r"}) + " x64");
    EXPECT_EQ(platform.pid(), static_cast<unsigned int>(getpid()));
    EXPECT_EQ(platform.runningAsRoot(), geteuid() == 0);
}

TEST(HostFacts, NetworkAddressesEqualIpTool)
{
    // "link/ether 02:42:ac:11:00:02 brd ..." -> the address without colons, filtered
    // like the adapters' list (all-zero and the 8-byte tunnel address left out).
    std::vector<std::string> macs;
    // The repeat count has no upper bound, so link addresses longer than six bytes match as well.
    // They are filtered in full length first and then cut to their first 12 hex digits.
    const std::regex linkAddr(R"(link/\S+ ((?:[0-9a-f]{2}:){5,}[0-9a-f]{2}))");
    std::istringstream links(tool({"ip", "-o", "link"}));
    for (std::string line; std::getline(links, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, linkAddr))
            continue;
        std::string hex = m[1];
        hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
        if (hex == "000000000000" || hex == "00000000000000e0")
            continue;
        macs.push_back(hex.substr(0, 12));
    }
    EXPECT_EQ(sorted(Platform::inst().netMACs()), sorted(macs));

    std::vector<std::string> ips;
    const std::regex inetAddr(R"(\binet6? ([0-9a-f.:]+)/)");
    std::istringstream addrs(tool({"ip", "-o", "addr"}));
    for (std::string line; std::getline(addrs, line);) {
        std::smatch m;
        if (std::regex_search(line, m, inetAddr) && m[1] != "127.0.0.1" && m[1] != "::1")
            ips.push_back(m[1]);
    }
    EXPECT_EQ(sorted(Platform::inst().netIPs()), sorted(ips));
}

TEST(Exec, WaitsReportsAndReapsChildren)
{
    Platform& platform = Platform::inst();

    const char* quick[] = {"/bin/true", nullptr};
    // With a wait of 0 the result is used as the process ID of a child that may still be running.
    const unsigned int started = platform.exec(quick, 0);
    ASSERT_GT(started, 0u);
    // Nobody waits for it, yet it must not stay a zombie.
    const fs::path proc = "/proc/" + std::to_string(started);
    // A zombie keeps its /proc entry until it is reaped, so the entry's disappearance is the
    // proof. The loop allows about 5 seconds (200 times 25 ms).
    for (int i = 0; i < 200 && fs::exists(proc); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_FALSE(fs::exists(proc)) << "child " << started << " was not reaped";

    EXPECT_GT(platform.exec(quick, 5000), 0u);

    // The first row outlasts its wait of 1 second and is reported with the status 333333. The
    // comma after "status 1" keeps a longer number such as 127 from matching. The missing program
    // has two rows because its failure must log two separate messages; code 2 is ENOENT.
    const struct {
        std::vector<const char*> argv;
        uint64_t waitMs;
        const char* logged;
    } failures[] = {
        {{"/bin/sleep", "3", nullptr}, 1000, "Execution of /bin/sleep returned error. Exit status 333333"},
        {{"/bin/false", nullptr}, 5000, "Execution of /bin/false returned error. Exit status 1,"},
        {{"/nonexistent/vl-program", nullptr}, 5000, "Failed to execute /nonexistent/vl-program! Error code: 2"},
        {{"/nonexistent/vl-program", nullptr}, 5000, "Execution of /nonexistent/vl-program returned error. Exit status 333333"},
    };
    for (const auto& f : failures) {
        LogCapture log;
        EXPECT_EQ(platform.exec(f.argv.data(), f.waitMs), 0u) << f.argv[0];
        const std::string text = log.text();
        EXPECT_NE(text.find(f.logged), std::string::npos) << text;
    }
}

TEST(Exec, ArgumentsArriveWhole)
{
    testfs::TempDir dir;
    const std::string file = (dir.path() / "args").string();
    // Quotes, backslashes, blanks, an empty string and shell syntax would each be changed or lost
    // if the arguments passed through a command line that is split or expanded again.
    const std::vector<std::string> args = {"a\"b", "ends\\", "\\\"", "two words", "", "%PATH%", "$HOME", "; rm -rf x"};
    std::vector<const char*> argv = {VL_HOST_PROBE, "args", file.c_str()};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    ASSERT_GT(Platform::inst().exec(argv.data(), 10000), 0u);

    std::string expected;
    // Each argument is closed by a zero byte, so the empty one still shows up as a lone zero and
    // the borders between arguments stay visible.
    for (const std::string& arg : args)
        expected += arg + '\0';
    EXPECT_EQ(readFile(file), expected);
}

TEST(Exec, ChildGetsNoDescriptorsBeyondTheStandardThree)
{
    testfs::TempDir dir;
    const std::string file = (dir.path() / "fds").string();
    const int leaked = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    // A number below 3 would be one of the standard descriptors, and the test could then not tell
    // a leaked one from those the child should have.
    ASSERT_GE(leaked, 3);
    const char* argv[] = {VL_HOST_PROBE, "fds", file.c_str(), nullptr};
    ASSERT_GT(Platform::inst().exec(argv, 10000), 0u);
    close(leaked);
    EXPECT_EQ(readFile(file), "0 1 2 ");
}

// Fake desktop helpers in PATH record how they were called.
TEST(ShellOpenExec, OpensWithTheDesktopOrRunsElevated)
{
    testfs::TempDir dir;
    for (const char* helper : {"xdg-open", "pkexec"}) {
        const fs::path script = dir.path() / helper;
        // The script writes each argument followed by "|" to a temporary file and renames it at
        // the end, so a reader that polls for the .calls file can't see half of it.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$0.tmp\"; mv \"$0.tmp\" \"$0.calls\"\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    const fs::path program = dir.path() / "tool";
    fs::copy_file("/bin/true", program);
    const std::string savedPath = std::getenv("PATH");
    // The helpers' directory goes first in PATH so that they win over installed programs of the
    // same name. The change holds for the whole process, hence the restore at the end.
    setenv("PATH", (dir.path().string() + ":" + savedPath).c_str(), 1);

    // The helpers may still be running when shellOpenExec() returns, so this polls for up to about
    // 10 seconds. On a timeout it still reads the file and leaves the failure to the caller's
    // comparison.
    auto waitForFile = [](const fs::path& path) {
        for (int i = 0; i < 400 && !(fs::exists(path) && fs::file_size(path) > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return readFile(path);
    };
    {
        LogCapture log;
        EXPECT_TRUE(Platform::inst().shellOpenExec("/srv/letters/a b.pdf", "", false));
        EXPECT_EQ(waitForFile(dir.path() / "xdg-open.calls"), "/srv/letters/a b.pdf|");
        EXPECT_NE(log.text().find("shell open/execute \"/srv/letters/a b.pdf\" with no args running not elevated"),
                  std::string::npos);
    }
    {
        LogCapture log;
        // The argument text is split on the way: the quotes group "b c" into one argument and
        // disappear, while the final backslash stays, which gives -a, b c and d\.
        EXPECT_TRUE(Platform::inst().shellOpenExec(program, "-a \"b c\" d\\", true));
        EXPECT_EQ(waitForFile(dir.path() / "pkexec.calls"), program.string() + "|-a|b c|d\\|");
        EXPECT_NE(log.text().find("with args \"-a \"b c\" d\\\" running elevated"), std::string::npos);
    }
    {
        // A name that starts with "-" reaches the helpers as a path, never as an option.
        fs::remove(dir.path() / "xdg-open.calls");
        fs::remove(dir.path() / "pkexec.calls");
        EXPECT_TRUE(Platform::inst().shellOpenExec("-letter.pdf", "", false));
        EXPECT_EQ(waitForFile(dir.path() / "xdg-open.calls"), "./-letter.pdf|");
        EXPECT_TRUE(Platform::inst().shellOpenExec("--help", "-x", true));
        EXPECT_EQ(waitForFile(dir.path() / "pkexec.calls"), "./--help|-x|");
    }
    // With no helper to be found in PATH, the start must fail with code 2, ENOENT.
    setenv("PATH", "/nonexistent", 1);
    {
        LogCapture log;
        EXPECT_FALSE(Platform::inst().shellOpenExec("/srv/letters/a.pdf", "", false));
        EXPECT_NE(log.text().find("shell failed to open/execute \"/srv/letters/a.pdf\" with no args running not "
                                  "elevated. Error code 2"),
                  std::string::npos);
    }
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(ReadPassCin, ReadsWithoutEchoAndRestoresTheTerminal)
{
    // Both 7f and 08 erase, and both \r and \n end the input. In the second row the leading 08
    // finds nothing to erase and is ignored; xy then loses its y and gains z, giving xz. Some
    // literals are split because a following c or b would be read as part of the hex escape.
    const struct {
        std::string keys;
        std::string password;
    } cases[] = {
        {"ab\x7f" "c\r", "ac"},
        {"\x08xy\x08z\n", "xz"},
        // A backspace takes back one whole character, however many bytes it has.
        {"a\xc3\xa9\x7f" "b\r", "ab"},
        {"\xf0\x9f\x94\x91\xe2\x82\xac\x7f\x7f" "k\r", "k"},
        {"\xc3\xa9\xe2\x82\xac\x08\n", "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        testfs::TempDir dir;
        int master = -1;
        int slave = -1;
        // The parent acts as the person at the master side, and the child gets the slave as its
        // terminal. The parent keeps the slave open too, so it can still read the terminal's mode
        // after the child has ended.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before{};
        tcgetattr(slave, &before);

        const std::string result = (dir.path() / "password").string();
        const char* argv[] = {VL_HOST_PROBE, "pass", result.c_str(), nullptr};
        platform::SpawnOptions options;
        options.stdinFd = slave;
        options.stdoutFd = slave;
        platform::ChildProcess child = platform::ChildProcess::spawn(argv, options);

        // The prompt comes once the terminal is unechoed; then the keys are typed.
        std::string screen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen.find("Password:") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            // Polling in steps of 100 ms keeps the deadline in force even if the child never
            // writes anything; a plain read would block.
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                    screen.append(buffer, static_cast<size_t>(n));
            }
        }
        ASSERT_NE(screen.find("Password:"), std::string::npos);
        ASSERT_EQ(write(master, c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        ASSERT_EQ(child.waitFor(std::chrono::seconds(20)), 0);

        // Collects what is still on its way until the terminal has been quiet for 200 ms, so that
        // late echo would also show up in the comparison below.
        for (pollfd fd{master, POLLIN, 0}; poll(&fd, 1, 200) > 0;) {
            char buffer[256];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(readFile(result), c.password);
        EXPECT_EQ(screen, "Password:\r\n") << "nothing typed may be echoed";
        termios after{};
        tcgetattr(slave, &after);
        // The local flags include the echo setting, so a terminal left without echo would be
        // noticed here.
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal mode must be restored";
        close(master);
        close(slave);
    }
}
