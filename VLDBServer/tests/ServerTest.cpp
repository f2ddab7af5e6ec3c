// The server program in console mode on a free loopback port, driven by an independent
// framing client (tests/scenarios.py): bad input, the storage commands, the report,
// backup and restore archives read back with Python's zipfile, cleanup, monitors and a
// restore interrupted by kill -9.
#include "VLDBServer/tests/ServerFixture.h"

namespace {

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

} // namespace
