/*
 * Runs the start-up scan of user databases against a real server and checks which databases it
 * reports, which it queues for cleanup and when it arms the weekly run instead. A test seeds
 * configuration parts and creates the databases that should exist, then scan() starts one scan and
 * blocks until its end hook fires. What the scan passes on is collected by a recorder that stands
 * in for the cleanup and by the checkDB hook. Tests read these lists only after scan() has
 * returned, so the end hook has to be the scan's last call.
 */
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/InitDBsProc.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/ipc/PingPong.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Records what the scan hands to the cleanup.
struct CleanupRecorder : VLSvc::CleanupQueueI {
    // Guards the recorded calls, which may come from another thread than the test's.
    std::mutex mutex;
    Calls owners;
    Calls queued;
    int schedules = 0;

    // Keeps only the id and drops the settings: the tests check how many owners are handed over,
    // not what their settings hold.
    void storeOwnerApp(const std::string& userId, const Cfg::App&) override
    {
        std::lock_guard lock(mutex);
        owners.push_back(userId);
    }
    void addDB(const std::string& hostPort, const std::string& dbName) override
    {
        std::lock_guard lock(mutex);
        queued.push_back(hostPort + "/" + dbName);
    }
    // Only counts the calls; no timer is started, so a test can tell how often the weekly run was
    // asked for.
    void scheduleNextUnlessStopping() override
    {
        std::lock_guard lock(mutex);
        ++schedules;
    }
};

// One start-up scan against a real database server: its hook calls in order, its end.
class DBScanTest : public testing::Test, private OwnLog {
protected:
    // server_ and dir_ are declared before cfg_, so the port is known and the directory exists
    // when the file is written. g_LogVerbose is global to the process, which is why the destructor
    // sets it back to false for the tests that follow.
    DBScanTest() : cfg_(configFile(server_.port())), proxies_(cfg_) { g_LogVerbose = true; }

    // What this test logged: the log file of a test name outlives earlier runs.
    std::string ownLog() const { return pushtest::logText().substr(logStart_); }
    ~DBScanTest() override
    {
        proxies_.stop();
        g_LogVerbose = false;
    }

    boost::filesystem::path configFile(const std::string& port)
    {
        const auto file = dir_.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << port << "\"}";
        return boost::filesystem::path(file.string());
    }

    // Polls, because a line may reach the log after the scan's end hook. It suits only lines that
    // are expected: for one that must be missing it would wait out the whole limit.
    bool logHas(const std::string& text) const
    {
        return pushtest::waitUntil([&] { return ownLog().find(text) != std::string::npos; });
    }

    std::string hostPort() const { return "127.0.0.1:" + server_.port(); }

    // The id picks the level of the tree: "u=ann/a=acme" is a user, "a=acme" his account, and an
    // empty id gives "app/", the root, from which the levels below inherit.
    void seedApp(const std::string& id, const std::string& value)
    {
        auto proxy = testdb::dbProxy(server_.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        const std::string text = value;
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, "app/" + id,
                                                                        json::strToObject(text.data(), text.size()))),
                  "");
    }

    // Gives the scan a database that it can find. Only the success of the exchange counts here;
    // the ids it lists are not looked at.
    void makeUserDB(const std::string& name)
    {
        auto proxy = testdb::dbProxy(server_.port(), name);
        auto ex = std::make_shared<testdb::DBExchange>();
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::CfgIds>(ex, "x")), "");
    }

    // Runs one scan to its end; running answers whether the service still runs.
    void scan(VLSvc::DBProxies& proxies, bool running = true)
    {
        // These three are captured by reference in the end hook, so they have to stay alive until
        // it has run; the wait at the bottom sees to that.
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
        auto proc = std::make_shared<VLSvc::InitDBsProc>(
            proxies, "127.0.0.1", &cleanup_,
            VLSvc::InitDBsProc::Hooks{
                .running = [running] { return running; },
                .checkDB = [this](const std::string& hostPort,
                                  const std::string& dbName) { checked_.push_back(hostPort + "/" + dbName); },
                .ended = [&] {
                    // Notifying under the lock keeps the waiting thread from going on, and from
                    // destroying cv, before notify_all() has returned.
                    std::lock_guard lock(mutex);
                    ended = true;
                    cv.notify_all();
                }});
        proc->requestIds();
        // Drops the test's own reference right after the start, so the scan has to keep itself
        // alive until it has finished.
        proc.reset();
        std::unique_lock lock(mutex);
        // The predicate also covers a scan that ends before the wait begins; without it that
        // notification would be lost.
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return ended; }));
    }

    testdb::ScratchDBServer server_;
    testfs::TempDir dir_;
    VLSvc::Config cfg_;
    VLSvc::DBProxies proxies_;
    CleanupRecorder cleanup_;
    Calls checked_;
    const std::size_t logStart_ = pushtest::logText().size();
};

// Four users share three database names, and an account has a fourth name of its own. Databases
// are created and users seeded out of alphabetical order, so the order in the result comes from
// the scan.
TEST_F(DBScanTest, EveryExistingDatabaseIsCheckedOnceInOrderAndThoseWithRetentionAreQueued)
{
    makeUserDB("beta");
    makeUserDB("alpha");
    // The server comes from the root's App part: every user inherits it.
    seedApp("", R"({"db_host":")" + hostPort() + "\"}");
    // Belongs to the account, not to a user, and each user below names another database, so
    // "acctdb" must not turn up among those inspected.
    seedApp("a=acme", R"({"db_name":"acctdb"})");
    seedApp("u=cid/a=acme", R"({"db_name":"beta"})");
    seedApp("u=ann/a=acme", R"({"db_name":"alpha","retention_days":30})");
    // Shares alpha with ann but has no retention: the database is still checked once, and ann's
    // retention alone is enough to queue it.
    seedApp("u=bob/a=acme", R"({"db_name":"alpha"})");
    seedApp("u=dan/a=acme", R"({"db_name":"nowhere","retention_days":7})");

    scan(proxies_);

    EXPECT_EQ(checked_, (Calls{hostPort() + "/alpha", hostPort() + "/beta"}));
    EXPECT_EQ(cleanup_.queued, (Calls{hostPort() + "/alpha"}));
    // With a database queued, the scan leaves the scheduling to the cleanup.
    EXPECT_EQ(cleanup_.schedules, 0);
    // The owners are handed over whether or not they have a retention and whether or not their
    // database exists: ann, bob, cid and dan make 4.
    EXPECT_EQ(cleanup_.owners.size(), 4u);
    EXPECT_TRUE(logHas("AllDBsProc initial connection to " + hostPort() + "/nowhere failed. The db will not be checked"));
    // The three are alpha, beta and nowhere; the last is counted before the connection to it
    // fails.
    EXPECT_TRUE(logHas("User configuration tree contains 3 db(s) to inspect"));
    EXPECT_EQ(pushtest::count(ownLog(), "AllDBsProc checking db exists for " + hostPort() + "/alpha"), 1u);
}

// The user has a retention and an existing database, so a scan in a running service would both
// check and queue it. The end hook still has to fire, as scan() waits for it.
TEST_F(DBScanTest, AScanThatEndsAfterAStopHandsNothingOn)
{
    makeUserDB("alpha");
    seedApp("u=ann/a=acme", R"({"db_name":"alpha","retention_days":30,"db_host":")" + hostPort() + "\"}");

    scan(proxies_, false);

    EXPECT_TRUE(checked_.empty());
    EXPECT_TRUE(cleanup_.queued.empty());
    EXPECT_EQ(cleanup_.schedules, 0);
}

TEST_F(DBScanTest, WithoutUsersOrWithoutConfigurationDatabaseTheWeeklyRunIsArmed)
{
    // A retention on the account alone gives the scan nothing to do: with no user below it, no
    // database is looked up.
    seedApp("a=acme", R"({"db_name":"acctdb","retention_days":3})");
    scan(proxies_);
    EXPECT_TRUE(checked_.empty());
    EXPECT_EQ(cleanup_.schedules, 1);
    EXPECT_TRUE(logHas("AllDBsProc found 0 user config(s)"));

    // A configuration database that cannot be reached.
    const auto file = dir_.path() / "closed.json";
    {
        boost::asio::io_context io;
        // Binding to port 0 makes the system choose a free port. Once its number is noted and the
        // acceptor closed, nothing listens there, so a connection is refused at once and does not
        // hang.
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        const std::string deadPort = std::to_string(acceptor.local_endpoint().port());
        acceptor.close();
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << deadPort << "\"}";
    }
    // Needs a configuration and proxies of its own, since those of the fixture are tied to the
    // live server.
    VLSvc::Config closedCfg{boost::filesystem::path(file.string())};
    VLSvc::DBProxies closed(closedCfg);
    scan(closed);
    closed.stop();
    EXPECT_TRUE(checked_.empty());
    // The recorder is shared by both scans, so this is one more than after the first.
    EXPECT_EQ(cleanup_.schedules, 2);
    EXPECT_TRUE(logHas("AllDBsProc failed connection to config db. No user dbs will be checked. "));
}

} // namespace
