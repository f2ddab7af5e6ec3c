// The server program in console mode on a free loopback port, driven by an independent
// framing client (tests/scenarios.py): bad input, the storage commands, the report,
// backup and restore archives read back with Python's zipfile, cleanup, monitors and a
// restore interrupted by kill -9, a second server on the same folder and a taken port.
#include "VLDBServer/tests/ServerFixture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Server = testdb::DBServerProcess;

using ServerTest = ServerFixture;

TEST_F(ServerTest, BadInputClosesTheConnectionAndChangesNothing)
{
    Server server(programData());
    scenario(server, {"bad_input", root().string()});
    const std::string log = server.log();
    for (const char* line : {"Ipc attempt to generate command with unknown tag: \\x00",
                             "Ipc attempt to generate command with unknown tag: \\x02",
                             "Ipc attempt to generate command with unknown tag: \\x17",
                             "Ipc attempt to generate command with unknown tag: \\xFF",
                             "Dispatching command Get Pack failed. No database associated with current connection. "
                             "Connect command failed?"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ServerTest, StorageCommandsAndReport)
{
    {
        Server server(programData());
        scenario(server, {"storage", root().string()});
    }
    Server server(programData());
    scenario(server, {"report", root().string()});
}

TEST_F(ServerTest, BackupAndRestoreArchives)
{
    Server server(programData());
    scenario(server, {"backup_restore", root().string(), backups().string(), out().string()});
    scenario(server, {"cleanup", root().string()});
}

TEST_F(ServerTest, MonitorsHearChangesAndRestores)
{
    Server server(programData());
    scenario(server, {"monitor", root().string(), backups().string()});
}

TEST_F(ServerTest, RestoreInterruptedByKillRecoversAtRestart)
{
    acrossKill({"crash_prepare"}, {"crash_restore"}, {"crash_check", root().string()});
}

// A second server started on the folder of a running one ends at once with one clear
// line, before it reads the settings or rolls back anything; the first serves on.
TEST_F(ServerTest, ASecondServerOnTheSameFolderEndsAndTheFirstServesOn)
{
    Server first(programData());
    ASSERT_TRUE(first.listening());
    const fs::path lockFile = root() / "VLDBServer.lock";
    const std::string holder = "process " + std::to_string(first.pid()) + ", port " + first.port();
    // The note is written right after the listening line.
    for (int i = 0; i < 100 && testchild::readFile(lockFile) != holder; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    testchild::ChildRun second({VL_DBSERVER, "-test"},
                               {{"VL_PROGRAMDATA", programData().string()}, {"NOTIFY_SOCKET", std::nullopt}},
                               temp_.path());
    EXPECT_EQ(second.wait(), 1) << second.err();
    const std::string line = "VLDBServer is already running (" + holder + ") on the databases in " +
                             root().string() + "; this one ends.";
    EXPECT_EQ(second.err(), line + "\n");
    EXPECT_EQ(second.out(), "");

    // Of the second, the log holds that line alone (its main thread's id is its pid).
    std::ostringstream tag;
    tag << " [" << std::hex << second.pid() << "]: ";
    std::istringstream log(first.log());
    std::vector<std::string> linesOfSecond;
    for (std::string logLine; std::getline(log, logLine);)
        if (logLine.find(tag.str()) != std::string::npos)
            linesOfSecond.push_back(logLine);
    ASSERT_EQ(linesOfSecond.size(), 1u) << first.log();
    EXPECT_NE(linesOfSecond[0].find("ERR:" + line), std::string::npos) << linesOfSecond[0];

    scenario(first, {"storage", root().string()});
    EXPECT_EQ(testchild::readFile(lockFile), holder);
}

// A port that another program holds ends the server with the port and the reason, on
// the terminal and in the log, and exit code 1 (not an abort).
TEST_F(ServerTest, ATakenPortEndsTheServerWithAClearLine)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    Server::writeConfig(programData(), R"({"ServerPort": )" + port + "}");

    testchild::ChildRun server({VL_DBSERVER, "-test"},
                               {{"VL_PROGRAMDATA", programData().string()}, {"NOTIFY_SOCKET", std::nullopt}},
                               temp_.path());
    EXPECT_EQ(server.wait(), 1) << server.err();
    const std::string reason = "Cannot listen for database commands on port " + port + ": Address already in use";
    EXPECT_NE(server.err().find(reason), std::string::npos) << server.err();
    const std::string log = testchild::readFile(programData() / "Vellomar" / "log" / "svc" / "VLDBServer.log");
    EXPECT_NE(log.find("ERR:Service main failed. " + reason), std::string::npos) << log;
    EXPECT_EQ(log.find("falling back to IPv4"), std::string::npos) << log;
    EXPECT_NE(log.find("VellomarDB stopped."), std::string::npos) << log;
}

} // namespace
