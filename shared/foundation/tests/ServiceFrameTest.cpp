// The service frame driven through the demo service program, with a fake systemctl
// (records its arguments, reports states from a file) and a fake useradd.
#include "shared/foundation/Service.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testchild::ChildRun;
using testchild::readFile;

namespace {

// systemd writes a blank in a unit name as \x20; the doubled backslash is C++ escaping, so the
// file name holds a single one.
const std::string UNIT = "VL\\x20Demo\\x20Service.service";
// Compared byte for byte with the program's output, so the wording, the tabs and the line end must
// stay in step with it.
const std::string USAGE_HEAD = "To install run as admininstrator/root:\t\tvl_demo_service I [user] [pass]\n";

// Gives the tests an account that certainly exists. The line end printed by id is cut off because
// the name is compared inside one-line messages.
std::string currentUser()
{
    const char* argv[] = {"id", "-un", nullptr};
    std::string name = platform::runCommand(argv, std::chrono::seconds(10)).output;
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// Each test gets its own temporary folder with the unit folder, the program data, the fake
// commands and the small files that steer them. The child learns of these places only through the
// environment built by env(), so nothing of the real system is installed or started.
class ServiceFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(unitDir());
        fs::create_directories(programData());
        // The fake logs its arguments first, so a command told to fail still shows up in "calls".
        // A file named fail-<command> then makes it exit with the number inside. Each show raises
        // the counter in "shows" and prints that line of "states": with active, deactivating,
        // inactive the third query answers inactive, and so does every later one. The SH delimiter
        // is needed because the script itself contains a parenthesis followed by a quote.
        writeScript(dir() / "systemctl", R"SH(#!/bin/sh
D=")SH" + dir().string() + R"SH("
echo "$*" >> "$D/calls"
if [ -f "$D/fail-$1" ]; then exit "$(cat "$D/fail-$1")"; fi
if [ "$1" = show ]; then
  n=$(( $(cat "$D/shows" 2>/dev/null || echo 0) + 1 )); echo $n > "$D/shows"
  state=$(sed -n "${n}p" "$D/states"); [ -n "$state" ] || state=$(tail -n 1 "$D/states")
  echo "ActiveState=$state"; echo "TimeoutStopUSec=$(cat "$D/stoptime")"
fi
exit 0
)SH");
        writeScript(dir() / "useradd", R"(#!/bin/sh
echo "$*" >> ")" + dir().string() + R"(/useradd-calls"
)");
        // The default is a stopped service with a stop time of 3min, which is 180000 ms; tests
        // that need something else overwrite these files.
        states({"inactive"});
        std::ofstream(dir() / "stoptime") << "3min";
    }

    static void writeScript(const fs::path& path, const std::string& text)
    {
        // The stream is a temporary, so the script is written and closed before it is made
        // executable and run.
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }

    const fs::path& dir() const { return temp_.path(); }
    fs::path unitDir() const { return dir() / "units"; }
    fs::path programData() const { return dir() / "programdata"; }
    fs::path unitFile() const { return unitDir() / UNIT; }
    // One line per systemctl run. The tests expect an empty string when the file does not exist,
    // which is how they see that no command was made.
    std::string calls() const { return readFile(dir() / "calls"); }

    // The states that the fake reports, one per `systemctl show` (the last repeats).
    void states(const std::vector<std::string>& list) const
    {
        // Replaces the former list but leaves the "shows" counter alone. A test that runs several
        // children must remove that file too, or the next child starts in the middle of the new
        // list.
        std::ofstream out(dir() / "states");
        for (const std::string& state : list)
            out << state << "\n";
    }

    // A bare section header is enough: the start, stop and uninstall cases go by the presence of
    // this file.
    void installUnit() const { std::ofstream(unitFile()) << "[Service]\n"; }

    std::map<std::string, std::optional<std::string>> env(bool verbose = false) const
    {
        // NOTIFY_SOCKET has no value here, so by default the child is not under a service manager;
        // the tests that play the manager put their own socket in.
        std::map<std::string, std::optional<std::string>> vars = {
            {"VL_SYSTEMCTL", (dir() / "systemctl").string()},
            {"VL_SYSTEMD_UNIT_DIR", unitDir().string()},
            {"VL_USERADD", (dir() / "useradd").string()},
            {"VL_PROGRAMDATA", programData().string()},
            {"NOTIFY_SOCKET", std::nullopt},
        };
        if (verbose)
            vars["VL_DEMO_VERBOSE"] = "1";
        return vars;
    }

    ChildRun run(std::vector<std::string> args, const std::string& stdinText = {}, bool verbose = false) const
    {
        // The program path becomes argv[0], so the password in an install call is argument number
        // 3.
        args.insert(args.begin(), program_);
        return ChildRun(args, env(verbose), dir(), stdinText);
    }

    // Not a constant, because the path escaping test points it at copies of the program in oddly
    // named folders.
    std::string program_ = VL_DEMO_SERVICE;
    testfs::TempDir temp_;
};

// One command line with the world it meets and the result it must give. An empty out or err checks
// nothing, since find() locates an empty string at position 0, whereas an empty call is strict and
// demands that systemctl was not run.
struct SwitchCase {
    std::vector<std::string> args;
    bool installed;
    std::vector<std::string> states;
    int exitCode;
    std::string out;        // expected in standard output
    std::string err;        // expected in standard error
    std::string call;       // expected among the systemctl calls ("" = none made)
};

TEST_F(ServiceFrame, SwitchTable)
{
    const std::string user = currentUser();
    const std::string name = "\"VL Demo Service\"";
    // The mixed spellings show that upper and lower case do not matter, and "Start soon" that a
    // delay which is no number does not prevent the start. An inactive service counts as stopped
    // at once. OS error code 2 is ENOENT, expected wherever the unit file is absent.
    const SwitchCase cases[] = {
        {{"i", user}, false, {"inactive"}, 0, "Installed service " + name + " to run as user \"" + user + "\"", "",
         "enable " + UNIT},
        {{"I", user, "secret"}, false, {"inactive"}, 0, "Installed service " + name, "", "daemon-reload"},
        {{"u"}, true, {"inactive"}, 0, "Uninstalled service " + name, "", "disable " + UNIT},
        {{"start"}, true, {"inactive"}, 0, "Started service " + name, "", "start --no-block " + UNIT},
        {{"Start", "soon"}, true, {"inactive"}, 0, "Started service " + name, "", "start --no-block " + UNIT},
        {{"START"}, true, {"activating"}, 1, "", "Can not start the service - it is already starting", "show"},
        {{"start"}, true, {"deactivating"}, 1, "", "Can not start the service - it is currently stopping", "show"},
        {{"start"}, true, {"active"}, 1, "", "Can not start the service - it is already running", "show"},
        {{"start"}, true, {"reloading"}, 1, "", "Can not start the service - it is not stopped", "show"},
        {{"start"}, false, {"inactive"}, 1, "",
         "Failed to start the service - check if it is installed properly! OS error code:2", ""},
        {{"STOP"}, true, {"inactive"}, 0, "Stopped service " + name, "", "show"},
        {{"stop"}, true, {"active", "deactivating", "inactive"}, 0, "Stopped service " + name, "",
         "stop --no-block " + UNIT},
        {{"-test", "STOP"}, true, {"active", "inactive"}, 0, "Stopped service " + name, "", "stop --no-block " + UNIT},
        {{"stop"}, false, {"inactive"}, 1, "",
         "Failed to stop the service - check it is installed properly! OS error code:2", ""},
        {{"U"}, false, {"inactive"}, 1, "", "Failed to open the service! OS error code:2", ""},
        {{"-TEST"}, false, {"inactive"}, 1, USAGE_HEAD, "Unrecognized command arguments.", ""},
        {{"install"}, false, {"inactive"}, 1, USAGE_HEAD, "Unrecognized command arguments.", ""},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        // Cases install and remove units, so every one begins with an empty unit folder, no
        // recorded calls and a query counter back at the first state.
        fs::remove_all(unitDir());
        fs::create_directories(unitDir());
        fs::remove(dir() / "calls");
        fs::remove(dir() / "shows");
        if (c.installed)
            installUnit();
        states(c.states);

        // The states must be in place before the child is started, because it queries them while
        // the test is already waiting.
        ChildRun child = run(c.args);
        EXPECT_EQ(child.wait(), c.exitCode) << child.err();
        EXPECT_NE(child.out().find(c.out), std::string::npos) << child.out();
        EXPECT_NE(child.err().find(c.err), std::string::npos) << child.err();
        if (c.call.empty())
            EXPECT_EQ(calls(), "");
        else
            EXPECT_NE(calls().find(c.call), std::string::npos) << calls();
        // A recognised or rejected switch must end the program without entering the service
        // itself, whose first output is this text.
        EXPECT_EQ(child.out().find("demo running"), std::string::npos) << "the service body must not run";
    }
}

// Switches the frame does not know only print the usage: nothing is logged, so no log
// file and no folder appears (a user trying "-h" on a fresh machine leaves no trace).
TEST_F(ServiceFrame, UsageLeavesNoLogAndNoFolder)
{
    const std::vector<std::vector<std::string>> cases = {{"-h"}, {"--help"}, {"-TEST"}, {"-test", "bogus"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        // Emptied for every switch, so a leftover is blamed on the switch that made it.
        fs::remove_all(programData());
        fs::create_directories(programData());
        ChildRun child = run(args);
        EXPECT_EQ(child.wait(), 1) << child.err();
        EXPECT_NE(child.out().find(USAGE_HEAD), std::string::npos) << child.out();
        EXPECT_NE(child.err().find("Unrecognized command arguments."), std::string::npos) << child.err();
        // The message is evaluated only when the check fails, so the iterator is dereferenced only
        // if the folder has an entry.
        EXPECT_TRUE(fs::is_empty(programData())) << fs::directory_iterator(programData())->path();
    }
}

TEST_F(ServiceFrame, StartWaitsTheGivenSecondsFirst)
{
    // Without the unit file the start would end with error code 2.
    installUnit();
    ChildRun child = run({"start", "1"});
    EXPECT_EQ(child.wait(), 0) << child.err();
    EXPECT_NE(testchild::loggedText(child, programData()).find("Waiting 1secs before starting the service"),
              std::string::npos);
    // Compared as a whole: exactly one query and then one start, with no further query after the
    // start command.
    EXPECT_EQ(calls(), "show --property=ActiveState,TimeoutStopUSec " + UNIT + "\nstart --no-block " + UNIT + "\n");
}

TEST_F(ServiceFrame, InstallAsksOnlyForTheAccountAndCreatesTheDefaultOne)
{
    // The line end on standard input is the Enter key at the account prompt. There is no prompt
    // for a password in the expected output.
    ChildRun child = run({"I"}, "\n");
    ASSERT_EQ(child.wait(), 0) << child.err();
    // The message shows the account as it was entered, here empty, although the unit names the
    // default account.
    EXPECT_EQ(child.out(), "Account name to run the service under (press Enter for default):"
                           "Installed service \"VL Demo Service\" to run as user \"\"\n");
    // Both the system account and its group are created, without a home folder and without a login
    // shell.
    EXPECT_EQ(readFile(dir() / "useradd-calls"),
              "--system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vellomar\n");
    const std::string unit = readFile(unitFile());
    EXPECT_NE(unit.find("User=vellomar\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + program_ + "\"\n"), std::string::npos) << unit;
    // systemd expands % sequences in unit files, so a literal percent sign has to be written
    // twice; the description itself reads 100%.
    EXPECT_NE(unit.find("Description=Demo service, 100%% for tests\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("TimeoutStopSec=180\n"), std::string::npos) << unit;
    // The order counts: the manager must reread its units before it can enable the new one.
    EXPECT_EQ(calls(), "daemon-reload\nenable " + UNIT + "\n");

    // Uses an existing account, so the refusal can come only from the unit that is already there.
    ChildRun again = run({"i", currentUser()});
    EXPECT_EQ(again.wait(), 1);
    EXPECT_NE(again.err().find("The service is already installed!\n"), std::string::npos) << again.err();
    EXPECT_EQ(readFile(unitFile()), unit) << "the installed unit must stay as it was";
}

TEST_F(ServiceFrame, InstallRefusesBadAccountsAndRollsBackAFailingManager)
{
    // The first three names hold a blank or a quote. The last is well formed but unknown: a named
    // account must exist, whereas the empty answer in the test above had the default one created.
    for (const std::string account : {"bad name", "o\"neil", "x'y", "no_such_user_vl"}) {
        ChildRun child = run({"I", account});
        EXPECT_EQ(child.wait(), 1) << account;
        EXPECT_NE(child.err().find("Failed to create the service! OS error code:"), std::string::npos) << account;
        EXPECT_FALSE(fs::exists(unitFile())) << account;
    }

    // Makes only "enable" fail, with code 5. By then the unit has been written and daemon-reload
    // has passed, so the install has something to take back.
    std::ofstream(dir() / "fail-enable") << 5;
    ChildRun failing = run({"I", currentUser()});
    EXPECT_EQ(failing.wait(), 1);
    EXPECT_NE(failing.err().find("Failed to create the service! OS error code:5"), std::string::npos)
        << failing.err();
    EXPECT_FALSE(fs::exists(unitFile())) << "a failed install must leave no unit behind";
}

// Each case lets one systemctl command fail and expects its exit code at the end of the matching
// message.
TEST_F(ServiceFrame, FailingManagerCommandsGiveTheirTexts)
{
    const struct {
        std::string arg;
        std::string failing;  // the systemctl command that fails
        int code;
        std::string err;
    } cases[] = {
        {"start", "show", 4, "Failed to query the service status - check permissions! OS error code:4"},
        {"start", "start", 5, "Failed to start the service - check permissions! OS error code:5"},
        {"stop", "stop", 6, "Failed to stop the service - check permissions! OS error code:6"},
        {"u", "disable", 7, "Failed to delete the service! OS error code:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg + " with a failing " + c.failing);
        installUnit();
        fs::remove(dir() / "shows");
        // The state must let the program reach the failing command: start is refused unless the
        // service is inactive, and stop sends nothing to a service that is inactive already.
        states(c.arg == "start" ? std::vector<std::string>{"inactive"} : std::vector<std::string>{"active"});
        std::ofstream(dir() / ("fail-" + c.failing)) << c.code;
        ChildRun child = run({c.arg});
        EXPECT_EQ(child.wait(), 1);
        EXPECT_NE(child.err().find(c.err), std::string::npos) << child.err();
        // A failed command must leave the unit installed; this matters most for "u", which
        // otherwise removes it.
        EXPECT_TRUE(fs::exists(unitFile()));
        // Otherwise this command would go on failing in the following cases and hide the failure
        // they are about.
        fs::remove(dir() / ("fail-" + c.failing));
    }

    auto vars = env();
    // A missing unit folder stands for a system without the service manager and has a message of
    // its own, different from the one for a missing unit.
    vars["VL_SYSTEMD_UNIT_DIR"] = (dir() / "missing").string();
    ChildRun child({program_, "start"}, vars, dir());
    EXPECT_EQ(child.wait(), 1);
    EXPECT_NE(child.err().find("Failed to open Service Manager! OS error code:2"), std::string::npos) << child.err();
}

TEST_F(ServiceFrame, ProgramPathWithBlanksAndPercentIsEscapedAndQuotesAreRefused)
{
    // The folder name ends in a percent sign on purpose. The expected text below adds one more %
    // right after it, so "my dir 100%" must appear as "my dir 100%%" inside the quoted ExecStart
    // value.
    const fs::path odd = dir() / "my dir 100%";
    fs::create_directories(odd);
    fs::copy_file(program_, odd / "vl_demo_service");
    program_ = (odd / "vl_demo_service").string();
    ChildRun child = run({"I", currentUser()});
    ASSERT_EQ(child.wait(), 0) << child.err();
    EXPECT_NE(readFile(unitFile()).find("ExecStart=\"" + odd.string() + "%/vl_demo_service\"\n"), std::string::npos)
        << readFile(unitFile());

    // With the first unit still in place, the refusal would be about an installed service and not
    // about the path.
    fs::remove(unitFile());
    const fs::path quoted = dir() / "say \"hi\"";
    fs::create_directories(quoted);
    fs::copy_file(program_, quoted / "vl_demo_service");
    program_ = (quoted / "vl_demo_service").string();
    ChildRun refused = run({"I", currentUser()});
    EXPECT_EQ(refused.wait(), 1);
    // Code 22 is EINVAL: a quote in the program path is refused, not escaped, and no unit is
    // written.
    EXPECT_NE(refused.err().find("Failed to create the service! OS error code:22"), std::string::npos)
        << refused.err();
    EXPECT_FALSE(fs::exists(unitFile()));
}

TEST_F(ServiceFrame, PasswordNeverReachesTheLog)
{
    const std::string password = "Pa55-w0rd-xyzzy";
    // Runs verbosely so that the arguments are logged. The masked entry checked first proves this;
    // without it, a log that merely lacks the password would pass as well.
    ChildRun child = run({"I", currentUser(), password}, {}, true);
    ASSERT_EQ(child.wait(), 0) << child.err();
    const std::string log = testchild::loggedText(child, programData());
    EXPECT_NE(log.find("ProgramArg 3 : \"***\""), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_EQ(child.out().find(password), std::string::npos);
    EXPECT_EQ(readFile(unitFile()).find(password), std::string::npos);
}

// Hints from 6667 to 66666 ms are taken as they are. Smaller ones, zero included, and larger ones
// all give 66666, so 6666 leads to a window ten times longer than 6667 does. A plain TEST is
// enough, as the function is called directly and no child is run.
TEST(ServiceStop, WindowComesFromTheWaitHint)
{
    const struct {
        uint32_t hint;
        uint32_t allowed;
    } windows[] = {{0, 66666}, {6666, 66666}, {6667, 6667}, {10000, 10000}, {66665, 66665}, {66666, 66666},
                   {180000, 66666}};
    for (const auto& w : windows)
        EXPECT_EQ(Service::stopWaitAllowedMs(w.hint), w.allowed) << w.hint;
}

TEST_F(ServiceFrame, StopGivesUpAfterTheWindow)
{
    installUnit();
    // The last state repeats, so the service never finishes stopping.
    states({"deactivating"});
    // This is 6667 ms, the smallest hint that is used unchanged, which keeps the test short.
    // Falling back to the 66666 ms window would outlast the 40 seconds allowed below.
    std::ofstream(dir() / "stoptime") << "6s 667ms";
    ChildRun child = run({"stop"});
    EXPECT_EQ(child.wait(std::chrono::seconds(40)), 1);
    EXPECT_NE(child.err().find("Waiting for the service to stop takes too long. Try stopping it manually.\n"),
              std::string::npos)
        << child.err();
    EXPECT_EQ(calls().find("stop --no-block"), std::string::npos) << "a stopping service gets no second stop";
    // It kept polling the stopping service until the window closed.
    EXPECT_GE(std::stoi(readFile(dir() / "shows")), 3);
}

TEST_F(ServiceFrame, OutsideTheServiceManagerDispatchingFails)
{
    // No switch means running as a service, which needs the manager's notify socket. Without one,
    // the expected code 107 is ENOTCONN on Linux.
    ChildRun child = run({});
    EXPECT_EQ(child.wait(), 1);
    EXPECT_NE(child.err().find("Service dispatching failed! OS error code:107\n"), std::string::npos) << child.err();
    // rfind with position 0 tests whether the output begins with the usage text.
    EXPECT_EQ(child.out().rfind(USAGE_HEAD, 0), 0u) << child.out();
}

// The test plays the service manager: it binds the notify socket and sends the signals.
class NotifyListener {
public:
    // Must be built before the child starts, or the child finds no socket to send its first
    // message to.
    explicit NotifyListener(const fs::path& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path holds 108 bytes on Linux including the end mark and a longer path would be cut,
        // so the temporary folder must keep a short name.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the notify socket");
    }
    ~NotifyListener() { close(fd_); }

    // Collects datagrams until one holds the text; false at the deadline.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // The deadline is fixed once and only the time left goes to poll, so unrelated messages
        // cannot prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Searches everything received so far, before any waiting, so a message that came in
            // while another was awaited still counts.
            if (received_.find(text) != std::string::npos)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{fd_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) > 0) {
                char buffer[4096];
                const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
                // A datagram socket delivers one message per recv. The bar keeps messages apart,
                // so a text cannot match across the border of two.
                if (n > 0)
                    received_.append(buffer, static_cast<size_t>(n)).append("|");
            }
        }
    }
    const std::string& received() const { return received_; }

private:
    fs::path path_;
    int fd_ = -1;
    std::string received_;
};

TEST_F(ServiceFrame, UnderTheManagerReadyThenSigtermStops)
{
    const fs::path socketPath = dir() / "notify";
    NotifyListener manager(socketPath);
    auto vars = env();
    vars["NOTIFY_SOCKET"] = socketPath.string();
    ChildRun child({program_}, vars, dir());

    // The signals are sent only after READY=1, when start-up is complete.
    ASSERT_TRUE(manager.waitFor("READY=1")) << manager.received();
    // By default SIGHUP ends a process, so the orderly stop that follows also proves that it was
    // ignored.
    child.kill(SIGHUP); // ignored by a service
    child.kill(SIGTERM);
    ASSERT_TRUE(manager.waitFor("STOPPING=1")) << manager.received();
    EXPECT_EQ(child.wait(), 0) << child.err();
    // The result is not needed, as the next line checks the collected text. A datagram stays
    // queued in this socket after its sender has ended, so reading it after wait() loses nothing.
    manager.waitFor("STATUS=stopped", std::chrono::seconds(5));
    EXPECT_NE(manager.received().find("STATUS=stopped"), std::string::npos) << manager.received();
    const std::string log = testchild::loggedText(child, programData());
    EXPECT_NE(log.find("VL Demo Service is now running"), std::string::npos) << log;
    EXPECT_NE(log.find("VL Demo Service stopping..."), std::string::npos) << log;
}

TEST_F(ServiceFrame, UnderTheManagerAFailedInitEndsWithFailure)
{
    const fs::path socketPath = dir() / "notify";
    NotifyListener manager(socketPath);
    auto vars = env();
    vars["NOTIFY_SOCKET"] = socketPath.string();
    vars["VL_DEMO_INIT_FAIL"] = "1";
    ChildRun child({program_}, vars, dir());
    EXPECT_NE(child.wait(), 0);
    // Collecting up to the last status first makes the check for a missing READY=1 cover the whole
    // run.
    manager.waitFor("STATUS=stopped", std::chrono::seconds(5));
    EXPECT_EQ(manager.received().find("READY=1"), std::string::npos) << manager.received();
    EXPECT_NE(manager.received().find("STATUS=stopped"), std::string::npos) << manager.received();
}

TEST_F(ServiceFrame, ConsoleModeStopsGracefullyOnSigint)
{
    ChildRun child = run({"-test"});
    // Waits for the body's own output, so the interrupt hits a running service and not its
    // start-up.
    ASSERT_TRUE(child.waitForOutput("demo running")) << child.out() << child.err();
    child.kill(SIGINT);
    EXPECT_EQ(child.wait(), 0) << child.err();
    // The console shows just these two lines; the texts about the stop are looked for in the log.
    EXPECT_EQ(child.out(), "Running VL Demo Service in test mode. Press Ctrl+C for clean stop\ndemo running\n");
    const std::string log = testchild::loggedText(child, programData());
    EXPECT_NE(log.find("Exit signal received. Stopping gracefully..."), std::string::npos) << log;
    EXPECT_NE(log.find("VL Demo Service stopped."), std::string::npos) << log;

    auto vars = env();
    vars["VL_DEMO_INIT_FAIL"] = "1";
    // In the console a failed initialisation gives exit code 1 and a text for the user.
    ChildRun failing({program_, "-test"}, vars, dir());
    EXPECT_EQ(failing.wait(), 1);
    EXPECT_NE(failing.err().find("Initialization failed! Contact customer service for help\n"), std::string::npos)
        << failing.err();
}

// An exception out of the body ends the process with its text and exit code 1, in
// the console and under the manager alike; it never aborts the process.
TEST_F(ServiceFrame, AThrowingBodyEndsWithItsErrorNotAnAbort)
{
    // One listener serves both rounds, but only the second passes the socket on, so the status
    // awaited after the loop comes from the run under the manager.
    const fs::path socketPath = dir() / "notify";
    NotifyListener manager(socketPath);
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "console" : "under the manager");
        auto vars = env();
        vars["VL_DEMO_BODY_THROWS"] = "1";
        if (!console)
            vars["NOTIFY_SOCKET"] = socketPath.string();
        ChildRun child(console ? std::vector<std::string>{program_, "-test"} : std::vector<std::string>{program_},
                       vars, dir());
        EXPECT_EQ(child.wait(), 1) << child.err();
        const std::string line = "VL Demo Service ended after an error: demo body failed\n";
        EXPECT_NE(child.err().find(line), std::string::npos) << child.err();
        // The log must hold the same line as standard error, marked as an error by its prefix.
        EXPECT_NE(testchild::loggedText(child, programData()).find("ERR:" + line), std::string::npos);
    }
    manager.waitFor("STATUS=stopped", std::chrono::seconds(5));
    EXPECT_NE(manager.received().find("STATUS=stopped"), std::string::npos) << manager.received();
}

} // namespace
