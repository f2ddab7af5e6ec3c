// Backup, restore, information and the connections behind them, against real database
// servers in the test's network namespace.
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dbtool::runTool;

// Both archive checkers agree that the file is a sound zip archive.
void expectSoundArchive(const fs::path& archive)
{
    // A failed ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(fs::is_regular_file(archive)) << archive;
    const std::string file = archive.string();
    const char* unzip[] = {"unzip", "-tqq", file.c_str(), nullptr};
    EXPECT_EQ(platform::runCommand(unzip, std::chrono::seconds(60)).exitCode, 0) << archive;
    // testzip() returns the first damaged member or None. An archive without members has nothing
    // to damage, so the empty name list is tested as well.
    const char* python[] = {"python3", "-c",
                            "import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "sys.exit(1 if z.testzip() is not None or not z.namelist() else 0)\n",
                            file.c_str(), nullptr};
    EXPECT_EQ(platform::runCommand(python, std::chrono::seconds(60)).exitCode, 0) << archive;
}

// Each test gets a new fixture object, and with it its own folder, server and sales page, so no
// test sees databases or archives of another.
class DbAdminBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.seedPage("sales", "doc1", "p1", "sales page one");
    }

    dbtool::ToolResult tool(std::vector<std::string> args)
    {
        // Put before the test's own arguments, so that a question is answered with "no" instead of
        // waiting for input.
        args.insert(args.begin(), {"-auto", "no"});
        return runTool(args, data_, temp_.path());
    }

    // The order matters: data_ and server_ are built from this folder's path, and members are
    // destroyed in reverse, so the server is gone before its folder is.
    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
    dbtool::ServerEnv server_{temp_.path()};
};

// The tool runs in the folder the test process is in.
class WorkingFolder {
public:
    // old_ is set before the body changes the folder. The destructor changes back even when an
    // ASSERT ends the test early.
    explicit WorkingFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST_F(DbAdminBackup, WritesTheArchiveWhereItIsAsked)
{
    // The "rel/x" case depends on this: the tool inherits the folder and must resolve the path
    // against it.
    WorkingFolder here(temp_.path());
    const fs::path own = temp_.path() / "own" / "sales-copy.vlbak";
    fs::create_directories(own.parent_path());
    fs::create_directories(temp_.path() / "rel");
    // The rows cover the default location with and without a leading backslash in the target, a
    // slash option with an absolute path, and a relative path that gains the ".vlbak" ending. The
    // announced text is searched for as a part of the output.
    const struct {
        std::vector<std::string> args;
        fs::path archive;
        std::string announced;
    } cases[] = {
        {{"-db", "sales", "-b"}, server_.backupFolder() / "sales.vlbak", "Backup database \"sales\" to default location ...\n"},
        {{"-b", "-db", "\\sales"}, server_.backupFolder() / "sales.vlbak", "default location ..."},
        // Help first, and the backup still runs.
        {{"-h", "b", "-b", "-db", "sales"}, server_.backupFolder() / "sales.vlbak", " -b  Backup the database."},
        {{"-db", "sales", "/b", own.string()}, own, "Backup database \"sales\" to \"" + own.string() + "\" ...\n"},
        // A relative path is the tool's, not the server's.
        {{"-db", "sales", "-b", "rel/x"}, temp_.path() / "rel" / "x.vlbak", "rel/x\" ..."},
    };
    for (const auto& c : cases) {
        // Three rows write the same file, so an archive left by an earlier row would hide a backup
        // that wrote nothing.
        fs::remove(c.archive);
        const dbtool::ToolResult result = tool(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.out << server_.log();
        EXPECT_NE(result.out.find(c.announced), std::string::npos) << result.out;
        expectSoundArchive(c.archive);
    }
    EXPECT_NE(dbtool::toolLog(data_).find("Backup end"), std::string::npos);
}

TEST_F(DbAdminBackup, RestoresWhatWasBackedUp)
{
    const fs::path archive = temp_.path() / "sales.vlbak";
    // Without an archive the rest of the test would prove nothing, hence ASSERT.
    ASSERT_EQ(tool({"-db", "sales", "-b", archive.string()}).exitCode, 0);
    // One page is changed and one added, which tells a full replacement from a merge: a merge
    // would bring doc1 back but leave doc2 in place.
    server_.seedPage("sales", "doc1", "p1", "changed after the backup");
    server_.seedPage("sales", "doc2", "p1", "added after the backup");

    const dbtool::ToolResult result = tool({"-db", "sales", "-r", archive.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << server_.log();
    EXPECT_NE(result.out.find("Restore database \"sales\" from \"" + archive.string() + "\" ...\n"), std::string::npos);
    EXPECT_EQ(server_.readPage("sales", "doc1", "p1"), "sales page one");
    // Asks just that the added text is gone, and leaves open what readPage returns for a missing
    // page.
    EXPECT_NE(server_.readPage("sales", "doc2", "p1"), "added after the backup");
    EXPECT_NE(dbtool::toolLog(data_).find("Restore end"), std::string::npos);
}

TEST_F(DbAdminBackup, AllDatabasesGoIntoOneFolderAndAFailureStopsOnlyItsOwn)
{
    server_.seedPage("berlin", "d", "p", "berlin page");
    server_.seedPage("paris", "d", "p", "paris page");
    const fs::path folder = temp_.path() / "all";
    // The server cannot put paris's archive where a folder of that name stands.
    fs::create_directories(folder / "paris.vlbak" / "in-the-way");

    const dbtool::ToolResult result = tool({"-b", "-all", folder.string()});
    // Three databases are backed up and paris alone fails, so the error count, and with it the
    // exit code, is 1.
    EXPECT_EQ(result.exitCode, 1) << result.out << server_.log();
    EXPECT_NE(result.out.find("Backup all databases on localhost:45678 to \"" + folder.string() + "\" ...\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("Error accessing database. "), std::string::npos) << result.out;
    // The first and the last match are at the same position only when the text occurs once.
    EXPECT_EQ(result.out.find("Error accessing database"), result.out.rfind("Error accessing database"))
        << "one failure, one report:\n" << result.out;
    expectSoundArchive(folder / "berlin.vlbak");
    expectSoundArchive(folder / "sales.vlbak");
    const std::string log = dbtool::toolLog(data_);
    // paris is in the list too: its start is logged although its backup fails.
    for (const char* db : {"berlin", "paris", "sales"})
        EXPECT_NE(log.find(std::string("Backup starting ") + db), std::string::npos) << log;

    // Restoring the folder brings back every database it holds.
    server_.seedPage("berlin", "d", "p", "berlin changed");
    server_.seedPage("sales", "doc1", "p1", "sales changed");
    // The folder in the way also bears an archive's name, so it has to go before the restore reads
    // this place.
    fs::remove_all(folder / "paris.vlbak");
    const dbtool::ToolResult restore = tool({"-r", "-all", folder.string()});
    // paris still exists on the server but has no archive now. Success here shows that the restore
    // goes by what the folder holds, not by the server's list of databases.
    EXPECT_EQ(restore.exitCode, 0) << restore.out << server_.log();
    EXPECT_EQ(server_.readPage("berlin", "d", "p"), "berlin page");
    EXPECT_EQ(server_.readPage("sales", "doc1", "p1"), "sales page one");
}

TEST_F(DbAdminBackup, TwoFailuresExitWithTwo)
{
    server_.seedPage("berlin", "d", "p", "berlin page");
    const fs::path folder = temp_.path() / "all";
    // A folder at each archive path blocks both databases of this server, so each one adds an
    // error.
    fs::create_directories(folder / "berlin.vlbak" / "x");
    fs::create_directories(folder / "sales.vlbak" / "x");
    const dbtool::ToolResult result = tool({"-b", "-all", folder.string()});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(dbtool::toolLog(data_).find("Shutdown, exiting with 2"), std::string::npos);
}

TEST_F(DbAdminBackup, ConnectionsNameTheirServerAndDatabase)
{
    // Both servers hold a database named sales, so the port in the target is all that tells them
    // apart.
    dbtool::ServerEnv second(temp_.path(), "45679");
    second.seedPage("sales", "doc1", "p1", "second server's sales");
    // Makes the later check meaningful: a file found here afterwards could come only from a backup
    // sent to the wrong server.
    fs::remove(server_.backupFolder() / "sales.vlbak");

    const dbtool::ToolResult other = tool({"-db", "45679\\sales", "-b"});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    expectSoundArchive(second.backupFolder() / "sales.vlbak");
    EXPECT_FALSE(fs::exists(server_.backupFolder() / "sales.vlbak"));

    const dbtool::ToolResult info = tool({"-db", "45679\\sales", "-i"});
    EXPECT_NE(info.out.find("TCP listening port: 45679"), std::string::npos) << info.out;

    // splitConnStr takes "server" as the port text, and the connection fails. The message has no
    // name after "database", so it comes from the backup procedure and not from DBConnectCmdProc,
    // which would add "sales".
    const dbtool::ToolResult noPort = tool({"-db", "server\\sales", "-b"});
    EXPECT_EQ(noPort.exitCode, 1) << noPort.out;
    EXPECT_NE(noPort.out.find("Error accessing database. "), std::string::npos) << noPort.out;

    const dbtool::ToolResult missing = tool({"-db", "nosuch", "-b"});
    EXPECT_EQ(missing.exitCode, 1) << missing.out;
    // Here DBConnectCmdProc reports: its name_ "nosuch", then "Connect failed. " and the server's
    // reason. The exit code of 1 shows that the backup command, failing as a consequence, adds no
    // second error.
    EXPECT_NE(missing.out.find("Error accessing database nosuch. Connect failed. Database nosuch does not exist\n"),
              std::string::npos)
        << missing.out;
    EXPECT_NE(dbtool::toolLog(data_).find("Connect failed. Database nosuch does not exist"), std::string::npos);
    // A backup must open an existing database and never create one; a folder of that name would
    // mean it did.
    EXPECT_FALSE(fs::exists(server_.programData() / "Vellomar" / "db" / "nosuch"));
}

TEST_F(DbAdminBackup, InformationKeepsItsFirstLineOnTheStatusLine)
{
    // The last row passes an argument the option does not know; the request still runs for the
    // service and ends with 0.
    const struct {
        std::vector<std::string> args;
        std::string requesting;
        std::string inReport;
    } cases[] = {
        {{"-i"}, "Requesting info for database service...", "TCP listening port: 45678"},
        {{"-db", "sales", "-i"}, "Requesting info for database sales...", "sales"},
        {{"-i", "-all"}, "Requesting info for all databases...", "sales"},
        {{"-i", "x"}, "Requesting info for database service...", "TCP listening port"},
    };
    for (const auto& c : cases) {
        const dbtool::ToolResult result = tool(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        const auto lines = dbtool::screenLines(result.out);
        const auto status = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.rfind("Vellomar database server", 0) == 0; });
        // Ends the whole test, not just this row, when no screen line starts with the report's
        // first line.
        ASSERT_NE(status, lines.end()) << result.out;
        // The report's first line overwrote the request on the status line.
        EXPECT_NE(result.out.find(c.requesting + "\rVellomar database server"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.inReport), std::string::npos) << result.out;
    }
    // The part of the report printed below the status line must reach the log as well, followed by
    // the handler's own end line.
    const std::string log = dbtool::toolLog(data_);
    EXPECT_NE(log.find("TCP listening port: 45678"), std::string::npos);
    EXPECT_NE(log.find("DBInfo end"), std::string::npos);
}

} // namespace
