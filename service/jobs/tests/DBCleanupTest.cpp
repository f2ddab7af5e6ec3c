/*
 * Exercises the database cleanup against a real server process and checks what a run leaves
 * behind: stored mailings, page folders on disk, answers and log lines. A test seeds user settings
 * as configuration parts, stores mailings with backdated timestamps, starts a run with a recording
 * callback and waits for its end before looking at the results. Page folders count as old only
 * once their file times are set back, so that step has to come after the storing and before the
 * start. The recorded answers are shared between the cleanup's callback and the test thread under
 * a mutex. Tests of stopping freeze a server or hold a command in a relay, so that the run is
 * known to be busy when the stop arrives.
 */
#include "service/jobs/DBCleanup.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/tests/StatusWorld.h"
#include "tests/support/capture/FrameRelay.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using statustest::Mailing;
// Seconds in a day; aged() turns its day counts into timestamps with it.
constexpr std::int64_t DAY = 86400;
namespace fs = std::filesystem;

// A database server whose data cleanup removes every unused page folder older than a
// second; the tests age what they store.
class CleaningServer {
public:
    // The configuration has to be on disk before the process starts, which is why server_ is an
    // optional filled in the body and not in the initializer list. The configured port is 0, so
    // callers have to ask port() for the real one.
    CleaningServer()
    {
        testdb::DBServerProcess::writeConfig(data_.path(), R"({"ServerPort": 0, "SuppressCleanupSecs": 0})");
        server_.emplace(data_.path());
    }
    const std::string& port() const { return server_->port(); }
    testdb::DBServerProcess& process() { return *server_; }
    // Mirrors the server's layout on disk: document "Dgone" of database "alpha" is the folder that
    // ends in db/alpha/d/Dgone.
    fs::path pageFolder(const std::string& db, const std::string& docId) const
    {
        return data_.path() / "Vellomar" / "db" / db / "d" / docId;
    }
    // Sets the write time of each file and folder back by an hour, far beyond the one-second
    // limit. Call it after the last store and before the run: anything written later has a fresh
    // time again and would survive as too young, whether or not a mailing uses it.
    void ageData() const
    {
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& entry : fs::recursive_directory_iterator(data_.path()))
            fs::last_write_time(entry.path(), past);
    }

private:
    // Declared before server_, so it is destroyed after it: the directory outlives the process
    // that works in it.
    testfs::TempDir data_;
    std::optional<testdb::DBServerProcess> server_;
};

// Runs of the cleanup component against a real database server.
class DBCleanupTest : public testing::Test, private OwnLog {
protected:
    // Members are built in the order of their declaration, so server_ and dir_ already exist when
    // configFile() reads the port and writes into the directory. Moving cfg_ above them would
    // break this.
    DBCleanupTest() : cfg_(configFile()), proxies_(cfg_), cleanup_(std::make_shared<VLSvc::DBCleanup>(cfg_, proxies_))
    {
    }
    // The cleanup works through proxies_ and its callback writes to answers_, so it is stopped and
    // waited for while both still exist. After a test that has stopped it itself, the same two
    // calls simply run again.
    ~DBCleanupTest() override
    {
        cleanup_->requestStop();
        cleanup_->waitStopped();
        cleanup_.reset();
        proxies_.stop();
    }

    boost::filesystem::path configFile()
    {
        const auto file = dir_.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << server_.port() << "\"}";
        return boost::filesystem::path(file.string());
    }

    // What this test logged: the log file of a test name outlives earlier runs.
    std::string ownLog() const { return pushtest::logText().substr(logStart_); }

    std::string hostPort() const { return "127.0.0.1:" + server_.port(); }

    // Stores one configuration part: "u=ann/a=acme" goes in under "app/u=ann/a=acme". An empty
    // result from the exchange means success. A failed ASSERT leaves only this helper, so the test
    // itself goes on with the failure recorded.
    void seedApp(const std::string& id, const std::string& value)
    {
        auto proxy = testdb::dbProxy(server_.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, "app/" + id,
                                                                        json::strToObject(value.data(), value.size()))),
                  "");
    }
    // `more` is raw JSON put before the closing brace, so it is either empty or starts with a
    // comma, as in ,"retention_days":30.
    void seedUser(const std::string& id, const std::string& db, const std::string& more)
    {
        seedUserAt(id, db, hostPort(), more);
    }
    void seedUserAt(const std::string& id, const std::string& db, const std::string& where, const std::string& more)
    {
        seedApp(id, R"({"db_name":")" + db + R"(","db_host":")" + where + "\"" + more + "}");
    }
    static std::string docOf(const std::string& id) { return "D" + id; }
    // Each mailing with one document of its own (docOf its id) and that document's page
    // data; `metadata`, when given, is stored in place of the mailing's model.
    void storeWithPages(const std::string& db, const std::vector<Mailing>& mailings, const std::string& metadata = "")
    {
        // One connection and one exchange serve the whole list, so the commands run one after
        // another.
        auto proxy = testdb::dbProxy(server_.port(), db);
        auto ex = std::make_shared<testdb::DBExchange>();
        for (const Mailing& m : mailings) {
            CVLJob job;
            statustest::describe(job, m);
            job.addLettersDoc(vltest::makeDoc(docOf(m.id), m.id + ".pdf", {1}));
            // Only the stored body is replaced; the record beside it still comes from the real
            // job. A mailing with broken metadata is therefore listed with its proper id, folder,
            // status and time, and the damage shows only when its body is read.
            const SharedMemBuffer data = metadata.empty() ? job.serialize() : vltest::asBuffer(metadata);
            ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SavePack>(ex, job.fullPackInf(), data)), "");
            storePage(*proxy, docOf(m.id));
        }
    }
    // A page that no mailing refers to, which the data cleanup should therefore find unused. The
    // proxy is a temporary, but it lives until the full expression ends and so through the whole
    // call.
    void storeOrphanPage(const std::string& db, const std::string& docId)
    {
        storePage(*testdb::dbProxy(server_.port(), db), docId);
    }
    void storePage(Ipc::SvcProxy& proxy, const std::string& docId)
    {
        auto ex = std::make_shared<testdb::DBExchange>();
        ASSERT_EQ(ex->run(proxy, std::make_shared<Ipc::DB::SetData>(ex, docId, "P1", vltest::asBuffer("page"))), "");
    }
    // Looks at the disk directly instead of asking the server, so it shows what the data cleanup
    // really removed.
    bool pageFolderExists(const std::string& db, const std::string& docId) const
    {
        return fs::is_directory(server_.pageFolder(db, docId));
    }
    // The extra 60 seconds put a mailing clearly past its day count. With 40 days it is 3456060
    // seconds old, beyond a 30-day retention of 2592000; with 29 days it is 2505660 seconds old
    // and still within it.
    static Mailing aged(const std::string& id, const std::string& folder, std::int32_t status, const std::string& owner,
                        int days)
    {
        return Mailing{id, folder, status, owner, statustest::now() - days * DAY - 60, 0};
    }
    // Asks the server anew at each call; a null record means that the mailing has been erased.
    bool stored(const std::string& db, const std::string& id)
    {
        return statustest::storedRecord(server_.port(), db, id) != nullptr;
    }

    // Every answer a requested run gave, in order.
    struct Answers {
        // Guards texts, which the callback fills while the test thread may be waiting in
        // waitAnswers().
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::string> texts;
    };
    // The callback holds a plain pointer to the fixture, so no run may outlive it; the destructor
    // sees to that. Runs started with separate recorders still add to the same list, which lets a
    // test compare the answers of several runs in one go.
    VLSvc::DBCleanup::ReplyFn recorder()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(answers_.mutex);
            answers_.texts.push_back(text);
            answers_.cv.notify_all();
        };
    }
    // Starts a run while `hung` is stopped, stops the cleanup once the run hangs and says
    // whether that ended the run within 10 s; the server goes on afterwards.
    bool stopEndsARunHangingOn(testdb::DBServerProcess& hung)
    {
        // A frozen process keeps its sockets open, so requests to it hang instead of failing. The
        // checks here are EXPECTs because ASSERT cannot be used in a function that returns a
        // value, and because the server must be resumed below whatever happens.
        EXPECT_TRUE(testchild::stopProcess(hung.pid()));
        cleanup_->start(recorder());
        // Gives the run time to reach its request to the frozen server; the next check then
        // confirms that it has not ended by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(cleanup_->runInProgress());
        cleanup_->requestStop();
        // waitStopped() blocks without a limit, so it runs on a thread of its own and the test
        // bounds the wait. The future's destructor waits for that thread too, which is why the
        // server is resumed before this function returns: a stop that did hang can then still
        // finish.
        auto waited = std::async(std::launch::async, [this] { cleanup_->waitStopped(); });
        const bool ended = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        ::kill(hung.pid(), SIGCONT);
        return ended;
    }
    // Returns at n answers or after 20 seconds, whichever comes first, with a copy taken under the
    // lock. On a timeout the list is shorter than n, so the caller's comparison fails and the test
    // does not hang. The list may also hold more than n, which exposes surplus answers.
    std::vector<std::string> waitAnswers(std::size_t n)
    {
        std::unique_lock lock(answers_.mutex);
        answers_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.texts.size() >= n; });
        return answers_.texts;
    }
    // Needed before another start() in the same test, as a start during a run is turned away with
    // ALREADY_RUNNING_TEXT.
    bool waitRunEnded()
    {
        return pushtest::waitUntil([this] { return !cleanup_->runInProgress(); });
    }

    // The order of these members matters: cfg_ needs the port of server_ and a path in dir_,
    // proxies_ needs cfg_, and cleanup_ needs both.
    CleaningServer server_;
    testfs::TempDir dir_;
    VLSvc::Config cfg_;
    VLSvc::DBProxies proxies_;
    std::shared_ptr<VLSvc::DBCleanup> cleanup_;
    Answers answers_;
    // Taken last, after the other members are built, so ownLog() leaves out whatever their
    // construction logged.
    const std::size_t logStart_ = pushtest::logText().size();
};

// Two databases with different settings show the rules side by side: alpha holds the mailings of
// one owner with a retention and one without, while beta's owner also sets clean_all.
TEST_F(DBCleanupTest, ARunCleansEveryQueuedDatabaseInOrderAndAnswersOnce)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    seedUser("u=bob/a=acme", "alpha", "");
    seedUser("u=cid/a=acme", "beta", R"(,"retention_days":30,"clean_all":true)");
    // "gone" is only a day old and its owner has no retention, yet it goes because it is in
    // "deleted". "old50" goes at 40 days against 30. "old100" is as old but stays, as its status
    // 100 needs clean_all; "young" is within the 30 days, "held" is still delayed, and "bobs" has
    // an owner without retention.
    statustest::storeMailings(server_.port(), "alpha",
                              {aged("gone", "deleted", 100, "u=bob/a=acme", 1), aged("old50", "submit", 50, "u=ann/a=acme", 40),
                               aged("old100", "new", 100, "u=ann/a=acme", 40), aged("young", "submit", 50, "u=ann/a=acme", 29),
                               aged("held", "upload", -4, "u=ann/a=acme", 400),
                               aged("bobs", "submit", 50, "u=bob/a=acme", 400)});
    statustest::storeMailings(server_.port(), "beta",
                              {aged("old100", "new", 100, "u=cid/a=acme", 40),
                               aged("stranger", "submit", 50, "u=zed/a=acme", 400)});

    cleanup_->start(recorder());
    cleanup_->start(recorder());  // while the first run's scan still reads
    ASSERT_TRUE(waitRunEnded());
    // The refusal comes first because the second start is answered while the first run is still
    // working; the empty text is that first run's success.
    EXPECT_EQ(waitAnswers(2), (std::vector<std::string>{VLSvc::DBCleanup::ALREADY_RUNNING_TEXT, ""}));

    for (const char* id : {"gone", "old50"})
        EXPECT_FALSE(stored("alpha", id)) << id;
    for (const char* id : {"old100", "young", "held", "bobs"})
        EXPECT_TRUE(stored("alpha", id)) << id;
    // Same age, folder and status as the mailing that stayed in alpha; the owner's clean_all makes
    // the difference.
    EXPECT_FALSE(stored("beta", "old100"));
    EXPECT_TRUE(stored("beta", "stranger"));  // its owner has no retention

    // Polled because the line may be written after the run counts as ended. The copy of the log
    // taken next then holds the lines of the whole run.
    ASSERT_TRUE(pushtest::waitUntil([this] { return ownLog().find("Next cleanup scheduled to run on ") != std::string::npos; }));
    const std::string log = ownLog();
    const auto alpha = log.find("Starting cleanup of database \"alpha\" at \"" + hostPort() + "\"");
    const auto beta = log.find("Starting cleanup of database \"beta\"");
    ASSERT_NE(alpha, std::string::npos);
    ASSERT_NE(beta, std::string::npos);
    EXPECT_LT(alpha, beta);
    // The two are "gone" and "old50". The remaining count of 1 logged after alpha is beta.
    EXPECT_NE(log.find("Database \"alpha\" cleanup finished. 2 mailing(s) erased"), std::string::npos);
    EXPECT_NE(log.find("1 database(s) remaining"), std::string::npos);
    EXPECT_NE(log.find("No more databases remaining"), std::string::npos);
}

// Three runs over a growing configuration, each with another reason to clean nothing: no users, a
// user without retention, and a user whose database does not exist. Each has to schedule the next
// run all the same, hence the count of 3 at the end.
TEST_F(DBCleanupTest, ARunWithNothingToCleanAnswersWhatItFoundAndArmsTheWeek)
{
    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());
    seedUser("u=ann/a=acme", "alpha", "");
    // At 400 days this mailing would go under the retentions used in the other tests, so its
    // survival shows that a missing retention means keeping.
    statustest::storeMailings(server_.port(), "alpha", {aged("old", "submit", 50, "u=ann/a=acme", 400)});
    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());
    // Ann's settings are still there in this run, but with no retention she adds nothing to clean;
    // the answer is about the missing database alone.
    seedUser("u=dan/a=acme", "nowhere", R"(,"retention_days":7)");
    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());

    EXPECT_EQ(waitAnswers(3), (std::vector<std::string>{VLSvc::DBCleanup::NO_USERS_TEXT, "", "Failed to connect to \"nowhere\""}));
    EXPECT_TRUE(stored("alpha", "old"));
    EXPECT_TRUE(pushtest::waitUntil(
        [this] { return pushtest::count(ownLog(), "Next cleanup scheduled to run on ") == 3; }));
}

// Here the frozen server is the one that holds the configurations, so the run hangs before it
// knows of a database to clean. Only the number of answers is checked, not the text.
TEST_F(DBCleanupTest, AStopEndsARunHangingOnItsDatabaseAndArmsNothing)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    ASSERT_TRUE(stopEndsARunHangingOn(server_.process()));
    EXPECT_EQ(waitAnswers(1).size(), 1u);
    EXPECT_EQ(ownLog().find("Next cleanup scheduled to run on "), std::string::npos);
}

TEST_F(DBCleanupTest, AStopEndsARunWhoseScanHangsOnAUsersDatabaseServer)
{
    // The configurations answer; the user's own database server hangs while the scan
    // checks that the database is there.
    CleaningServer hung;
    // The settings are stored on the fixture's server and merely point to the other one. Database
    // "alpha" is not created there, as the scan has to wait for that server even to learn whether
    // it exists.
    seedUserAt("u=ann/a=acme", "alpha", "127.0.0.1:" + hung.port(), R"(,"retention_days":30)");
    ASSERT_TRUE(stopEndsARunHangingOn(hung.process()));
    EXPECT_EQ(waitAnswers(1).size(), 1u);
}

// Checks mailings and page folders together: a folder may go only if no remaining mailing uses its
// document, even when that mailing is one the cleanup does not list.
TEST_F(DBCleanupTest, ARunKeepsThePageFoldersOfEveryKeptMailingAndRemovesAllOthers)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    storeWithPages("alpha", {aged("gone", "deleted", 100, "u=ann/a=acme", 1),
                             aged("old50", "submit", 50, "u=ann/a=acme", 40),
                             aged("young", "submit", 50, "u=ann/a=acme", 29),
                             aged("old100", "new", 100, "u=ann/a=acme", 40),
                             aged("held", "upload", -4, "u=ann/a=acme", 400),
                             // Outside the statuses the cleanup decides on: never listed, its data stays.
                             aged("above", "submit", 130, "u=ann/a=acme", 400),
                             aged("below", "submit", -7, "u=ann/a=acme", 400)});
    storeOrphanPage("alpha", "ORPHAN");
    // Without this the folders would be seconds old at most, and those of "gone", "old50" and
    // "ORPHAN" could be spared for their age alone.
    server_.ageData();

    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());
    EXPECT_EQ(waitAnswers(1), std::vector<std::string>{""});

    for (const char* id : {"young", "old100", "held", "above", "below"}) {
        EXPECT_TRUE(stored("alpha", id)) << id;
        EXPECT_TRUE(pageFolderExists("alpha", docOf(id))) << id;
    }
    for (const char* id : {"gone", "old50"}) {
        EXPECT_FALSE(stored("alpha", id)) << id;
        EXPECT_FALSE(pageFolderExists("alpha", docOf(id))) << id;
    }
    EXPECT_FALSE(pageFolderExists("alpha", "ORPHAN"));
}

// Two kinds of unreadable data, one in each database: a broken mailing in alpha and broken owner
// settings that concern beta. Both have to lead to keeping data, not to removing it.
TEST_F(DBCleanupTest, AnUnreadableMailingStopsTheDataCleanupAndAnUnreadableOwnerKeepsHisMailings)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    seedApp("u=eve/a=acme", R"({"db_name":5})");  // a stored value of the wrong type
    seedUser("u=cid/a=acme", "beta", R"(,"retention_days":30)");
    storeWithPages("alpha", {aged("gone", "deleted", 100, "u=ann/a=acme", 1)});
    // At 2 days "broken" is within the retention and stays, so its body has to be read to learn
    // which documents it uses. As that fails, the set of used documents is incomplete and no
    // folder can be judged unused.
    storeWithPages("alpha", {aged("broken", "submit", 50, "u=ann/a=acme", 2)}, "{not a mailing");
    storeOrphanPage("alpha", "ORPHAN");
    storeWithPages("beta", {aged("evesold", "submit", 50, "u=eve/a=acme", 400),
                            aged("cidsold", "submit", 50, "u=cid/a=acme", 400)});
    server_.ageData();

    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());
    // The failure in alpha reaches only the log: the answer is still the empty text of success,
    // and beta is cleaned afterwards.
    EXPECT_EQ(waitAnswers(1), std::vector<std::string>{""});
    const std::string log = ownLog();

    // alpha: the erasure done stays done, but no page data goes.
    EXPECT_NE(log.find("Database \"alpha\" cleanup operation failed! Pack metadata is missing"), std::string::npos);
    EXPECT_FALSE(stored("alpha", "gone"));
    EXPECT_TRUE(stored("alpha", "broken"));
    // "Dgone" stays although its mailing has been erased, because erasing mailings comes before
    // the data cleanup and only the latter was given up.
    for (const char* doc : {"Dgone", "Dbroken", "ORPHAN"})
        EXPECT_TRUE(pageFolderExists("alpha", doc)) << doc;

    // beta: the owner whose settings cannot be read keeps his mailing and its data.
    EXPECT_NE(log.find("Cleanup run failed to retrieve user config for \"u=eve/a=acme\". Attempting to continue, "
                       "but some packs may not be cleaned up"),
              std::string::npos);
    EXPECT_TRUE(stored("beta", "evesold"));
    EXPECT_TRUE(pageFolderExists("beta", docOf("evesold")));
    EXPECT_FALSE(stored("beta", "cidsold"));
    EXPECT_FALSE(pageFolderExists("beta", docOf("cidsold")));
    // The one erased is "cidsold". "evesold" is just as old, but without readable settings there
    // is no retention to apply to it.
    EXPECT_NE(log.find("Database \"beta\" cleanup finished. 1 mailing(s) erased"), std::string::npos);
}

// Catches a run exactly between erasing alpha's mailings and removing its page data, with beta
// still waiting in the queue.
TEST_F(DBCleanupTest, AStopDuringTheDataCleanupAnswersInterruptedDropsTheQueueAndArmsNothing)
{
    // Only the users' databases are reached through the relay. The configurations and the test's
    // own stores go straight to the server, so holding a command does not disturb them.
    capturetest::FrameRelay relay(static_cast<std::uint16_t>(std::stoi(server_.port())));
    const std::string viaRelay = "127.0.0.1:" + std::to_string(relay.port());
    seedUserAt("u=ann/a=acme", "alpha", viaRelay, R"(,"retention_days":30)");
    seedUserAt("u=bob/a=acme", "beta", viaRelay, R"(,"retention_days":30)");
    storeWithPages("alpha", {aged("old50", "submit", 50, "u=ann/a=acme", 40)});
    storeWithPages("beta", {aged("old50", "submit", 50, "u=bob/a=acme", 40)});
    server_.ageData();
    relay.holdAt(Ipc::DB::Cleanup::TAG, 1);  // alpha's data cleanup never reaches the server

    cleanup_->start(recorder());
    // Once the relay has seen the command, the run is past the erasing and waits for an answer
    // that will not come. Stopping earlier could hit the scan instead and give other log lines.
    ASSERT_TRUE(pushtest::waitUntil([&] { return relay.seen(Ipc::DB::Cleanup::TAG) == 1; }));
    ASSERT_TRUE(cleanup_->runInProgress());
    cleanup_->requestStop();
    auto waited = std::async(std::launch::async, [this] { cleanup_->waitStopped(); });
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    EXPECT_EQ(waitAnswers(1), std::vector<std::string>{VLSvc::DBCleanup::INTERRUPTED_TEXT});
    const std::string log = ownLog();
    EXPECT_NE(log.find("Database \"alpha\" cleanup operation failed! "), std::string::npos);
    // The one skipped database is beta: alpha had already left the queue when its cleanup began.
    EXPECT_NE(log.find("1 more database(s) will be skipped due to service stopping"), std::string::npos);
    EXPECT_EQ(log.find("Starting cleanup of database \"beta\""), std::string::npos);
    EXPECT_EQ(log.find("Next cleanup scheduled to run on "), std::string::npos);
    EXPECT_TRUE(stored("beta", "old50"));
    // The held command never had an effect on the server, so alpha's pages are still there.
    EXPECT_TRUE(pageFolderExists("alpha", docOf("old50")));
}

} // namespace
