// The server program in console mode on a free loopback port, driven by an independent
// framing client (tests/scenarios.py): bad input, the storage commands, the report,
// backup and restore archives read back with Python's zipfile, cleanup, monitors and a
// restore interrupted by kill -9.
#include "shared/foundation/tests/ProcessRunner.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>


namespace {

namespace fs = std::filesystem;
using Server = testdb::DBServerProcess;

class ServerTest : public ::testing::Test {
protected:
    ServerTest()
    {
        Server::writeConfig(programData(), R"({"ServerPort": 0, "MaxWaitMaintenanceOpSecs": 5})");
        fs::create_directories(backups());
        fs::create_directories(out());
    }

    fs::path programData() const { return temp_.path() / "programdata"; }
    fs::path root() const { return programData() / "Vellomar" / "db"; }
    fs::path backups() const { return root() / "db.backup"; }
    fs::path out() const { return temp_.path() / "out"; }

    void scenario(const Server& server, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {testsupport::python(), VL_SCENARIOS, args.front(), server.port()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        const auto result = testsupport::runProcess(argv, std::chrono::seconds(120));
        EXPECT_EQ(result.exitCode, 0) << args.front() << "\n" << result.out << result.err << "\n" << server.log();
    }

    testchild::TempDir temp_;
};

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
    {
        Server server(programData());
        scenario(server, {"crash_prepare"});
        scenario(server, {"crash_restore", std::to_string(server.pid())});
        server.reap();
    }
    Server restarted(programData());
    scenario(restarted, {"crash_check", root().string()});
}

} // namespace
