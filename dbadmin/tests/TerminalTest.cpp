// The tool on a pseudo-terminal and under signals: colours, the closing countdown, the
// control handler, and the terminal left as it was found.
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts after the number of seconds, so that waiting for it matches whichever count the terminal
// shows.
const std::string COUNTDOWN = "s. Press ESC to pause and any other key to exit now.";
const std::string FORCEDLY_CLOSED = "Tool forcedly closed! Any requested database operations will continue";

class DbAdminTerminal : public ::testing::Test {
protected:
    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
};

TEST_F(DbAdminTerminal, CountdownEndsOnAKeyAndLeavesTheTerminalAsItWas)
{
    dbtool::PtyRun run({"-h", "b"}, data_, temp_.path());
    ASSERT_TRUE(run.waitFor(COUNTDOWN)) << run.output();
    // The output keeps every byte received, so the first count is still found after later ones
    // have overwritten it on the screen.
    EXPECT_NE(run.output().find("Exiting in 16s"), std::string::npos) << run.output();
    run.press('x');
    EXPECT_EQ(run.wait(5s), 0);
    EXPECT_TRUE(dbtool::hasColourSequences(run.output()));
    // The terminal can still be asked after the tool has ended, because PtyRun keeps its master
    // side open until it is destroyed.
    EXPECT_TRUE(dbtool::sameMode(run.modeBefore(), run.modeNow()));
}

TEST_F(DbAdminTerminal, EscapePausesUntilAKey)
{
    dbtool::PtyRun run({"-h", "r"}, data_, temp_.path());
    ASSERT_TRUE(run.waitFor(COUNTDOWN)) << run.output();
    run.press('\x1b');
    ASSERT_TRUE(run.waitFor("Press any key to exit.")) << run.output();
    const auto lines = dbtool::screenLines(run.output());
    // The pause text blanked the longer countdown text it replaced.
    const auto paused = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Press any key to exit.", 0) == 0;
    });
    ASSERT_NE(paused, lines.end()) << run.output();
    // The pause text is 22 characters long, so from index 22 on only blanks may follow; a letter
    // there would be a rest of the countdown.
    EXPECT_EQ(paused->find_first_not_of(' ', 22), std::string::npos) << *paused;
    // COUNTDOWN has 52 characters, so a line longer than that has at least 31 blanks after the
    // pause text.
    EXPECT_GT(paused->size(), COUNTDOWN.size());
    // Paused: well past a one-second tick the tool still waits.
    std::this_thread::sleep_for(2500ms);
    run.press(' ');
    EXPECT_EQ(run.wait(5s), 0);
    EXPECT_TRUE(dbtool::sameMode(run.modeBefore(), run.modeNow()));
}

// The bad value belongs to the auto option itself, so it does not switch the countdown off. The
// count starts at 30 here and at 16 after the help text.
TEST_F(DbAdminTerminal, AUsageErrorCountsDownThirtySecondsEvenWithAuto)
{
    dbtool::PtyRun run({"-auto", "maybe", "-i"}, data_, temp_.path());
    ASSERT_TRUE(run.waitFor("Exiting in 30" + COUNTDOWN)) << run.output();
    // The colour sequence stands directly before the message, so this checks that the message
    // itself is red on black, not just that some colour was written.
    EXPECT_NE(run.output().find(std::string("\x1b[31;40m") + "Missing or unrecognized argument for the auto option!"),
              std::string::npos);
    run.press('q');
    // A usage error ends with 255, which callers can tell from the 1 of a failed operation.
    EXPECT_EQ(run.wait(5s), 255);
    EXPECT_TRUE(dbtool::sameMode(run.modeBefore(), run.modeNow()));
}

// This fixture starts no server, so -i fails to connect and the tool has an error to end with.
TEST_F(DbAdminTerminal, AutoEndsWithoutCountdown)
{
    dbtool::PtyRun run({"-auto", "no", "-i"}, data_, temp_.path());
    EXPECT_EQ(run.wait(20s), 1) << run.output();
    EXPECT_EQ(run.output().find("Exiting in"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find(std::string("\x1b[31;40m") + "Error accessing database"), std::string::npos);
}

TEST_F(DbAdminTerminal, InterruptDuringTheCountdownRestoresTheTerminal)
{
    dbtool::PtyRun run({"-h", "b"}, data_, temp_.path());
    ASSERT_TRUE(run.waitFor(COUNTDOWN)) << run.output();
    // Without a changed mode at this point, the equal modes at the end would prove nothing about
    // restoring.
    EXPECT_FALSE(dbtool::sameMode(run.modeBefore(), run.modeNow())) << "the countdown reads single keys";
    run.signal(SIGINT);
    // 130 for SIGINT. PtyRun::wait gives this number both for an exit with 130 and for a death by
    // the signal; the closing message checked next shows that the handler ran.
    EXPECT_EQ(run.wait(5s), 128 + SIGINT);
    EXPECT_NE(run.output().find(FORCEDLY_CLOSED), std::string::npos) << run.output();
    EXPECT_TRUE(dbtool::sameMode(run.modeBefore(), run.modeNow()));
}

TEST_F(DbAdminTerminal, AClosedOutputEndsNothingButTheOutput)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string tool = VL_DBADMIN_PROGRAM;
    const std::string dataVar = "VL_PROGRAMDATA=" + data_.string();
    // The whole environment of the child: it has no TERM and inherits nothing from the test.
    const char* env[] = {dataVar.c_str(), nullptr};
    const char* argv[] = {tool.c_str(), "-auto", "no", "-h", "b", "-h", "r", "-h", "c", nullptr};
    platform::SpawnOptions options;
    options.stdoutFd = pipeFds[1];
    options.envp = env;
    platform::ChildProcess child = platform::ChildProcess::spawn(argv, options);
    // The test's own copy of the write end has to go, or the read below would never see the end of
    // the output if the tool stopped before a newline.
    close(pipeFds[1]);
    // Like `| head -1`: one line, then the reader is gone.
    char c = 0;
    // One byte at a time, so that reading stops exactly at the first newline.
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
    }
    // With the last reader gone, further writes by the tool raise SIGPIPE or fail with EPIPE. The
    // three help topics give it more to write than the one line read.
    close(pipeFds[0]);
    const auto code = child.waitFor(20s);
    ASSERT_TRUE(code.has_value()) << "the tool hangs on a closed output";
    EXPECT_EQ(*code, 0);
    // The exit line in the log shows that the tool went through its normal end.
    EXPECT_NE(dbtool::toolLog(data_).find("Shutdown, exiting with 0"), std::string::npos);
}

// A database big enough that its backup is still running when the test strikes.
class DbAdminDuringBackup : public DbAdminTerminal {
protected:
    void SetUp() override
    {
        // The fixed seed gives the same bytes in every run. Random bytes hardly compress, so the
        // 24 pages of 4 MiB stay about 96 MiB of work for the backup.
        std::mt19937 random(7);
        std::string page(4 << 20, '\0');
        for (int i = 0; i < 24; ++i) {
            for (auto& b : page)
                b = static_cast<char>(random());
            server_.seedPage("sales", "doc" + std::to_string(i), "p", page);
        }
    }

    // Built after the temp_ of the base class, whose path it needs, and before SetUp(), which
    // seeds it.
    dbtool::ServerEnv server_{temp_.path()};
};

TEST_F(DbAdminDuringBackup, InterruptLeavesTheBackupToTheServer)
{
    const fs::path archive = temp_.path() / "sales.vlbak";
    dbtool::PtyRun run({"-db", "sales", "-b", archive.string()}, data_, temp_.path());
    // The signal must come after the server has been given the backup, or there would be nothing
    // for it to finish.
    ASSERT_TRUE(run.waitFor("Starting backup for \"sales\"")) << run.output();
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(5s), 128 + SIGINT) << run.output();
    EXPECT_NE(run.output().find(FORCEDLY_CLOSED), std::string::npos) << run.output();
    EXPECT_TRUE(dbtool::sameMode(run.modeBefore(), run.modeNow()));
    EXPECT_NE(dbtool::toolLog(data_).find("ERR:Tool forcedly closed!"), std::string::npos);

    // The server finishes the archive on its own.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Looks every 100 ms for the server's completion line. Running into the 60 seconds is no
    // failure in itself; the check of the archive after the loop decides.
    while (server_.log().find("Database backup completed for \"sales\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::is_regular_file(archive)) << server_.log();
}

TEST_F(DbAdminDuringBackup, AServerKilledMidwayIsAnError)
{
    // "-auto no" keeps a countdown out of the 20 seconds that the tool is given below.
    dbtool::PtyRun run({"-auto", "no", "-db", "sales", "-b"}, data_, temp_.path());
    ASSERT_TRUE(run.waitFor("Starting backup for \"sales\"")) << run.output();
    ::kill(server_.process().pid(), SIGKILL);
    // Collects the killed process, so that the server is known to be gone before the tool's
    // reaction is checked.
    server_.process().reap();
    // The reset connection fails the backup at once, far inside the transfer deadlines.
    EXPECT_EQ(run.wait(20s), 1) << run.output();
    EXPECT_NE(run.output().find(std::string("\x1b[31;40m") + "Error accessing database"), std::string::npos)
        << run.output();
    EXPECT_TRUE(dbtool::sameMode(run.modeBefore(), run.modeNow()));
}

} // namespace
