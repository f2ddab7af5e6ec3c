// What the server promises its clients, checked on the real program in console mode:
// what it acknowledged survives kill -9, a restore is all or nothing, no archive or file
// a client supplies chooses a path outside the data folders, and it keeps serving when it
// runs short of file descriptors or is stopped in the middle of a long operation, and the
// commands written behind a Connect take effect after it.
#include "VLDBServer/tests/ServerFixture.h"
#include "outside/libVLDB/PackCmds.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/dbserver/DBExchange.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Server = testdb::DBServerProcess;

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

using ServerPromise = ServerFixture;

TEST_F(ServerPromise, AcknowledgedCreationPagesAndRecordsSurviveKill)
{
    acrossKill({}, {"acked_kill"}, {"acked_check"});
}

TEST_F(ServerPromise, BackupKilledMidwayKeepsTheArchiveAndTheDatabase)
{
    acrossKill({}, {"backup_kill"}, {"backup_check", backups().string()});
}

TEST_F(ServerPromise, WrongMemberTypesFailTheUpdateAndChangeNothing)
{
    Server server(programData());
    scenario(server, {"wrong_types"});
    EXPECT_NE(server.log().find("Member \"s\" of the pack record is not a whole number"), std::string::npos);
}

TEST_F(ServerPromise, ArchiveEntriesNamedLikeTheRestoresOwnFilesSteerNothing)
{
    const fs::path outside = temp_.path() / "outside";
    write(outside / "precious", "precious");
    Server server(programData());
    scenario(server, {"crafted_archive", root().string(), backups().string(), outside.string()});
    EXPECT_TRUE(fs::exists(outside / "precious"));
}

// A journal left by a restore that the end of the process interrupted names folders;
// the recovery at start puts back only the stashes it derives itself.
TEST_F(ServerPromise, StartUpRecoveryActsOnlyOnTheServersOwnFolders)
{
    const fs::path outside = temp_.path() / "outside";
    const fs::path elsewhere = temp_.path() / "elsewhere";
    write(outside / "precious", "precious");
    write(elsewhere / "foreign", "foreign");
    write(root() / "db.temp" / "lost" / "restore.journal",
          R"({"state": "stashed", "stashes": [{"folder": ")" + outside.string() + R"(/", "stash": ")" + elsewhere.string() +
              R"(/", "sub": ""}]})");
    Server server(programData());
    ASSERT_TRUE(server.listening());
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_FALSE(fs::exists(outside / "foreign"));
    EXPECT_TRUE(fs::exists(elsewhere / "foreign"));
    EXPECT_FALSE(fs::exists(root() / "db.temp" / "lost"));
}

// The archive names the engine file it was made from; the server serves its own.
TEST_F(ServerPromise, RestoreWritesTheServersOwnDatabaseFileName)
{
    {
        Server server(programData());
        scenario(server, {"named_backup"});
    }
    fs::rename(root() / "named", temp_.path() / "named.before");
    config(R"({"ServerPort": 0, "MaxWaitMaintenanceOpSecs": 5, "DBFileName": "other.edb"})");
    Server server(programData());
    scenario(server, {"named_restore"});
    EXPECT_TRUE(fs::exists(root() / "named" / "other.edb"));
    EXPECT_FALSE(fs::exists(root() / "named" / "vldb.edb"));
}

TEST_F(ServerPromise, RestoreByFolderLeavesNoFolderNamedAfterTheArchive)
{
    Server server(programData());
    scenario(server, {"restore_by_folder", root().string(), out().string()});
}

// The old files of an interrupted restore that cannot be put back (a folder stands where
// a file must go) stay where they are, and the database is refused until an operator
// acts: it is neither served half-restored nor backed up over its stash.
TEST_F(ServerPromise, FailedRecoveryRefusesTheDatabaseAndKeepsItsStash)
{
    {
        Server server(programData());
        scenario(server, {"named_backup"});
    }
    const fs::path folder = root() / "named";
    const fs::path stash = root() / "db.temp" / "named" / "db.restore";
    fs::create_directories(stash);
    fs::rename(folder / "vldb.edb", stash / "vldb.edb");
    write(stash / "vldb.edb-wal", "");
    write(folder / "vldb.edb", "half restored");
    write(folder / "vldb.edb-wal" / "blocker", "");
    write(root() / "db.temp" / "named" / "restore.journal", R"({"state": "stashed"})");

    Server server(programData());
    scenario(server, {"refused", "named", stash.string()});
    EXPECT_NE(server.log().find("is refused until an operator acts"), std::string::npos) << server.log();
}

TEST_F(ServerPromise, SoftDescriptorLimitIsRaisedForManyOpenDatabases)
{
    Server server(programData(), {"prlimit", "--nofile=1024:4096", "--"});
    scenario(server, {"hold_many", "200"});
}

TEST_F(ServerPromise, DescriptorBudgetSizesTheSweepAndRefusesInWords)
{
    Server server(programData(), {"prlimit", "--nofile=256:256", "--"});
    scenario(server, {"open_one_by_one", "120"});
    scenario(server, {"descriptors_run_out"});
}

// Each Connect on a server that may hold one database open closes the other, dormant
// database and opens its own afresh, while the commands written behind it are already
// waiting on the connection: they take effect after it, in the order written.
TEST_F(ServerPromise, PipelinedCommandsFollowTheConnectOfTheirConnection)
{
    config(R"({"ServerPort": 0, "MaxActiveDBs": 1, "ExtraLog": true})");
    Server server(programData());
    scenario(server, {"pipelined_reconnects", "100"});
    const std::string log = server.log();
    std::size_t reopened = 0;
    for (auto at = log.find("Closing dormant instance"); at != std::string::npos;
         at = log.find("Closing dormant instance", at + 1))
        ++reopened;
    EXPECT_GE(reopened, 100u);
}

// The replies of one pipelined update and read-back, as the client transport hands them
// over; every wait is bounded.
class UpdateThenRead : public Ipc::DB::CmdProcessorDBI {
public:
    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::UpdatePackInfo&) override { finish(""); }
    void visit(Ipc::DB::GetPackInfo& cmd) override
    {
        finish("", cmd.resp() ? cmd.resp()->pageCount : -1);
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        finish(std::string(cmd->name()) + ": " + text);
        return false;
    }

    // The failures in order ("" when both were answered) and the page count read back.
    std::pair<std::string, long> outcome()
    {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, testdb::DBExchange::WAIT_LIMIT, [this] { return answered_ == 2; }))
            return {"no replies in time", -1};
        return {failures_, pageCount_};
    }

private:
    void finish(const std::string& failure, long pageCount = -1)
    {
        std::lock_guard lock(mutex_);
        failures_ += failure;
        if (pageCount != -1)
            pageCount_ = pageCount;
        ++answered_;
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    int answered_ = 0;
    std::string failures_;
    long pageCount_ = -1;
};

// The same through the client transport: a new proxy per round, whose Connect goes out
// first on its connection and the update and the read-back right behind it. With one open
// database allowed, every answered round reopened a database the previous round let go.
// A Connect refused while the server has not yet seen the previous connection end fails
// both commands.
TEST_F(ServerPromise, CommandsSentBeforeTheConnectIsAnsweredFollowIt)
{
    config(R"({"ServerPort": 0, "MaxActiveDBs": 1})");
    Server server(programData());
    const std::vector<std::string> names = {"left", "right"};
    for (const std::string& name : names) {
        auto exchange = std::make_shared<testdb::DBExchange>();
        std::string outcome;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto proxy = testdb::dbProxy(server.port(), name);
            outcome = exchange->run(*proxy, std::make_shared<Ipc::DB::SavePack>(
                                                exchange, std::make_shared<Ipc::PackInfo>("m1", "inbox", 100, 1, 1, 1, 5, 0, 0, "T", "", Ipc::UseInfos(), "c"),
                                                SharedMemBuffer::copyOf("m", 1)));
            if (outcome.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(outcome, "") << name;
    }
    int answered = 0;
    const int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        auto replies = std::make_shared<UpdateThenRead>();
        auto proxy = testdb::dbProxy(server.port(), names[round % 2], Ipc::DB::Connect::EXISTING);
        proxy->sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(replies, Ipc::PackInfo("m1", 1, 1, round)));
        proxy->sendCmd(std::make_shared<Ipc::DB::GetPackInfo>(replies, "m1"));
        const auto [failures, pageCount] = replies->outcome();
        if (failures.empty()) {
            EXPECT_EQ(pageCount, round);
            ++answered;
        } else {
            EXPECT_NE(failures.find("Update Pack Info"), std::string::npos) << failures;
        }
    }
    EXPECT_GE(answered, rounds / 2);
}

// The lines of one thread from an strace log ("<tid> <call>(...) = <result>").
struct TracedCall {
    std::string thread;
    std::string text;
};

std::vector<TracedCall> tracedCalls(const fs::path& log)
{
    std::vector<TracedCall> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The thread column is padded to a width: the call begins after the blanks.
        const auto space = line.find(' ');
        const auto call = line.find_first_not_of(' ', space);
        if (call != std::string::npos)
            calls.push_back({line.substr(0, space), line.substr(call)});
    }
    return calls;
}

// True when a call containing what is followed, in the same thread, by an fsync of
// folder (strace -y prints each descriptor's path). A call that another thread's
// interrupted is printed in two parts, its result in the second.
bool syncedAfter(const std::vector<TracedCall>& calls, const std::string& what, const fs::path& folder)
{
    const std::string sync = "fsync(";
    const std::string path = "<" + folder.string() + ">";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].text.find(what) == std::string::npos)
            continue;
        for (std::size_t j = i + 1; j < calls.size(); ++j)
            if (calls[j].thread == calls[i].thread && calls[j].text.rfind(sync, 0) == 0 &&
                calls[j].text.find(path) != std::string::npos)
                return true;
    }
    return false;
}

// SIGKILL keeps the page cache, so only the calls show that an acknowledged page, a
// moved document and a restored page folder are in their folders for good: each rename
// and each new folder is followed by a sync of the folder that holds it.
TEST_F(ServerPromise, RenamesAndNewFoldersAreSyncedIntoTheirFolders)
{
    Server server(programData());
    ASSERT_TRUE(server.listening());
    const fs::path log = temp_.path() / "trace.txt";
    testchild::ChildRun tracer({"strace", "-f", "-y", "-e", "trace=rename,renameat,renameat2,mkdir,mkdirat,fsync", "-o",
                                log.string(), "-p", std::to_string(server.pid())},
                               {}, temp_.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tracer.err().find("attached with") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scenario(server, {"sync_work"});
    tracer.kill(SIGTERM);
    tracer.wait();

    const fs::path db = fs::canonical(root());
    const auto calls = tracedCalls(log);
    ASSERT_FALSE(calls.empty()) << tracer.err();
    struct Case {
        std::string call;
        fs::path folder;
    };
    const std::vector<Case> cases{
        {"mkdir(\"" + (db / "synced" / "d").string() + "\"", db / "synced"},
        {"mkdir(\"" + (db / "synced" / "d" / "doc1").string() + "\"", db / "synced" / "d"},
        {".p1.", db / "synced" / "d" / "doc1"},
        {"\"" + (db / "synced" / "d" / "doc1").string() + "\", \"" + (db / "target" / "d" / "doc1").string() + "\"",
         db / "target" / "d"},
        {"\"" + (db / "synced" / "d" / "doc1").string() + "\", \"" + (db / "target" / "d" / "doc1").string() + "\"",
         db / "synced" / "d"},
        {"archive/d\", \"" + (db / "synced" / "d").string() + "\"", db / "synced"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(syncedAfter(calls, c.call, c.folder)) << c.call << " then a sync of " << c.folder;
}

// A stop while a backup runs ends it at its next step: the server exits long before
// the backup could have finished, the previous archive is kept and the database is
// whole.
TEST_F(ServerPromise, StopCancelsARunningBackup)
{
    {
        Server server(programData());
        scenario(server, {"stop_prepare", root().string()});
    }
    Server server(programData());
    scenario(server, {"stop_backup", std::to_string(server.pid())});
    const auto start = std::chrono::steady_clock::now();
    const int status = server.reap();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, std::chrono::seconds(5));
    Server restarted(programData());
    scenario(restarted, {"stop_check", backups().string()});
}

} // namespace
