// Which server the options of every database reach, how a refused connection is
// reported, and where the server lets a backup go: the tool against real servers in the
// test's network namespace.
#include "dbadmin/tests/Mailings.h"
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dbtool::DbClient;

// Differs from the default port, so both servers can run at once in one network namespace.
const std::string REMOTE_PORT = "45690";

// The screen lines that report an error.
std::vector<std::string> errorLines(const std::string& out)
{
    // Searching for "rror" finds both "Error" and "error".
    std::vector<std::string> found;
    for (const auto& line : dbtool::screenLines(out))
        if (line.find("rror") != std::string::npos || line.find("not copied") != std::string::npos)
            found.push_back(line);
    return found;
}

// A set, so that the checks depend neither on the order of the records nor on repeated ids.
std::set<std::string> idsOf(const std::vector<Ipc::PackInfo>& records)
{
    std::set<std::string> ids;
    for (const auto& record : records)
        ids.insert(record.id);
    return ids;
}

// Two servers share one temporary folder but have their own data and backup folders, named after
// their ports. The order of the members matters: temp_ is built first because the others take its
// path, and it is destroyed last, after both servers.
class DbAdminServers : public ::testing::Test {
protected:
    dbtool::ToolResult tool(std::vector<std::string> args)
    {
        // Goes in front of the test's own arguments. With "-auto no" the tool ends without the
        // closing countdown, which would otherwise hold up the run.
        args.insert(args.begin(), {"-auto", "no"});
        return dbtool::runTool(args, data_, temp_.path());
    }

    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
    dbtool::ServerEnv local_{temp_.path()};
    dbtool::ServerEnv remote_{temp_.path(), REMOTE_PORT};
};

TEST_F(DbAdminServers, EveryDatabaseMeansEveryDatabaseOfTheNamedServer)
{
    const std::time_t now = std::time(nullptr);
    // Each server gets a database that the other lacks, with the same two records in it. A command
    // that reaches the wrong server then shows up as a wrong file or as a wrong set of ids.
    for (auto* server : {&local_, &remote_}) {
        DbClient client(server->port(), server == &local_ ? "localdb" : "remote");
        client.store({"GONE", "deleted", 10, now, "", 1});
        client.store({"KEPT", "completed", 10, now, "", 1});
        // The stored records are checked to have arrived before the tool runs; flush() gives an
        // empty text on success.
        ASSERT_EQ(client.flush(), "");
    }
    const fs::path folder = temp_.path() / "all";
    // Reads 45690\remote, the port and then the database. With -all the port is what counts: the
    // messages checked below name the server and not this database.
    const std::string named = REMOTE_PORT + "\\remote";

    const auto backup = tool({"-db", named, "-b", "-all", folder.string()});
    EXPECT_EQ(backup.exitCode, 0) << backup.out;
    EXPECT_NE(backup.out.find("Backup all databases on localhost:" + REMOTE_PORT + " to \"" + folder.string()),
              std::string::npos)
        << backup.out;
    // An archive in the folder of a backup of all is named after its database, so the file names
    // tell which server was read.
    EXPECT_TRUE(fs::is_regular_file(folder / "remote.vlbak"));
    EXPECT_FALSE(fs::exists(folder / "localdb.vlbak")) << "backed up a database of another server";

    const auto clean = tool({"-db", named, "-c", "-all"});
    EXPECT_EQ(clean.exitCode, 0) << clean.out;
    EXPECT_NE(clean.out.find("on localhost:" + REMOTE_PORT), std::string::npos) << clean.out;
    // The clean erases the record with the state "deleted" and keeps the completed one. The local
    // server must still have both, as it was not named.
    EXPECT_EQ(idsOf(DbClient(REMOTE_PORT, "remote", Ipc::DB::Connect::EXISTING).records()), std::set<std::string>{"KEPT"});
    EXPECT_EQ(idsOf(DbClient(local_.port(), "localdb", Ipc::DB::Connect::EXISTING).records()),
              (std::set<std::string>{"GONE", "KEPT"}))
        << "cleaned a database of another server";

    // The archive holds both mailings: the restore brings the erased one back, on the
    // named server only.
    const auto restore = tool({"-db", named, "-r", "-all", folder.string()});
    EXPECT_EQ(restore.exitCode, 0) << restore.out << remote_.log();
    EXPECT_NE(restore.out.find("Restore all databases on localhost:" + REMOTE_PORT + " from"), std::string::npos)
        << restore.out;
    EXPECT_EQ(idsOf(DbClient(REMOTE_PORT, "remote", Ipc::DB::Connect::EXISTING).records()),
              (std::set<std::string>{"GONE", "KEPT"}));
    // A restore that went to the local server would have created a database folder named remote
    // there.
    EXPECT_FALSE(fs::exists(local_.programData() / "Vellomar" / "db" / "remote"))
        << "restored into another server";
}

TEST_F(DbAdminServers, ARefusedConnectionIsOneLineWithItsReason)
{
    // Creates the target database of the copy case, so that the missing source is the one thing
    // wrong in it.
    local_.seedPage("sales", "doc1", "p1", "sales page one");
    // Each case pairs arguments with a part of the expected reason. The first three reach the
    // running server and name a database it lacks; the last three use a port without a server,
    // once for a single database and twice for all of them.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"-db", "nosuch", "-b"}, "Database nosuch does not exist"},
        {{"-db", "nosuch", "-c"}, "Database nosuch does not exist"},
        {{"-db", "sales", "-cp", "-src_db", "localhost\\nosuch"}, "Database nosuch does not exist"},
        // Nothing listens there.
        {{"-db", "45699\\sales", "-b"}, "refused"},
        {{"-db", "45699\\sales", "-c", "-all"}, "refused"},
        {{"-db", "45699\\sales", "-r", "-all"}, "refused"},
    };
    for (const auto& c : cases) {
        // The first three arguments are enough to tell the cases apart in a failure message, and
        // each case has at least three.
        const std::string run = c.args[0] + " " + c.args[1] + " " + c.args[2];
        const auto result = tool(c.args);
        EXPECT_EQ(result.exitCode, 1) << run << "\n" << result.out;
        const auto errors = errorLines(result.out);
        // ASSERT rather than EXPECT, because errors[0] is read next and must exist.
        ASSERT_EQ(errors.size(), 1u) << run << "\n" << result.out;
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << run << "\n" << errors[0];
        // Empty lines are let through first, since back() must not be called on an empty string.
        for (const auto& line : dbtool::screenLines(result.out))
            EXPECT_TRUE(line.empty() || line.back() != ' ') << run << ": \"" << line << "\"";
    }
}

// One server whose list of allowed folders holds allowed_ alone. Without that list ServerEnv would
// allow the whole temporary folder, elsewhere_ would be inside it and the refusals could not be
// tested. allowed_ is declared before server_ because the server's constructor reads it.
class DbAdminBackupPlace : public ::testing::Test {
protected:
    dbtool::ToolResult tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-auto", "no"});
        return dbtool::runTool(args, data_, temp_.path());
    }

    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
    fs::path allowed_ = temp_.path() / "allowed";
    fs::path elsewhere_ = temp_.path() / "elsewhere";
    dbtool::ServerEnv server_{temp_.path(), dbtool::TOOL_PORT, std::vector<fs::path>{allowed_}};
};

TEST_F(DbAdminBackupPlace, BackupsGoOnlyIntoTheBackupFolderAndTheAllowedOnes)
{
    server_.seedPage("sales", "doc1", "p1", "sales page one");
    // The server is already running by now, so its configuration named this folder before it
    // existed.
    fs::create_directories(allowed_);
    fs::create_directories(elsewhere_);
    // A way out of the allowed folder: allowed/link/z.vlbak looks as if it were inside but lands
    // in elsewhere.
    fs::create_directory_symlink(elsewhere_, allowed_ / "link");

    // The places that must work: the server's own backup folder when no path is given, a file in a
    // subfolder of the allowed folder that does not exist yet, and the allowed folder itself for a
    // backup of all databases.
    const struct {
        std::vector<std::string> args;
        fs::path archive;
    } written[] = {
        {{"-db", "sales", "-b"}, server_.backupFolder() / "sales.vlbak"},
        {{"-db", "sales", "-b", (allowed_ / "sub" / "x.vlbak").string()}, allowed_ / "sub" / "x.vlbak"},
        {{"-b", "-all", allowed_.string()}, allowed_ / "sales.vlbak"},
    };
    for (const auto& c : written) {
        const auto result = tool(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.out << server_.log();
        EXPECT_TRUE(fs::is_regular_file(c.archive)) << c.archive;
    }

    // The ways to leave the allowed folders: a plain path outside, a path that starts in allowed
    // and climbs out with "..", one through the symbolic link, and an outside folder for all
    // databases.
    const struct {
        std::vector<std::string> args;
        // What a wrongly accepted backup would have created, given by its real place: for the link
        // case that is elsewhere/z.vlbak and not the path in the arguments.
        fs::path folder;
    } refused[] = {
        {{"-db", "sales", "-b", (elsewhere_ / "dir" / "x.vlbak").string()}, elsewhere_ / "dir"},
        {{"-db", "sales", "-b", (allowed_ / ".." / "elsewhere" / "up" / "y.vlbak").string()}, elsewhere_ / "up"},
        {{"-db", "sales", "-b", (allowed_ / "link" / "z.vlbak").string()}, elsewhere_ / "z.vlbak"},
        {{"-b", "-all", (elsewhere_ / "all").string()}, elsewhere_ / "all"},
    };
    for (const auto& c : refused) {
        const auto result = tool(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.args.back() << "\n" << result.out;
        const auto errors = errorLines(result.out);
        ASSERT_EQ(errors.size(), 1u) << result.out;
        EXPECT_NE(errors[0].find("outside the folders"), std::string::npos) << errors[0];
        // The missing folder shows that the refusal comes before any directory is made, not just
        // before the archive is written.
        EXPECT_FALSE(fs::exists(c.folder)) << c.folder;
    }
    // Catches leftovers under other names too. It has to come before the copy below, which puts a
    // file there.
    EXPECT_TRUE(fs::is_empty(elsewhere_));

    // Nor does a restore read an archive from elsewhere.
    fs::copy_file(allowed_ / "sub" / "x.vlbak", elsewhere_ / "sales.vlbak");
    // The archive is a real one that holds "sales page one", so its contents give no reason to
    // refuse it. With the page changed first, a restore that went through would be seen in the
    // page's bytes.
    server_.seedPage("sales", "doc1", "p1", "changed");
    const auto restore = tool({"-db", "sales", "-r", (elsewhere_ / "sales.vlbak").string()});
    EXPECT_EQ(restore.exitCode, 1) << restore.out;
    EXPECT_EQ(server_.readPage("sales", "doc1", "p1"), "changed");
}

} // namespace
