#include "service/jobs/DBCleanup.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/tests/StatusWorld.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using statustest::Mailing;
constexpr std::int64_t DAY = 86400;

// Runs of the cleanup component against a real database server.
class DBCleanupTest : public testing::Test, private OwnLog {
protected:
    DBCleanupTest() : cfg_(configFile()), proxies_(cfg_), cleanup_(std::make_shared<VLSvc::DBCleanup>(cfg_, proxies_))
    {
    }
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

    void seedApp(const std::string& id, const std::string& value)
    {
        auto proxy = testdb::dbProxy(server_.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, "app/" + id,
                                                                        json::strToObject(value.data(), value.size()))),
                  "");
    }
    void seedUser(const std::string& id, const std::string& db, const std::string& more)
    {
        seedApp(id, R"({"db_name":")" + db + R"(","db_host":")" + hostPort() + "\"" + more + "}");
    }
    static Mailing aged(const std::string& id, const std::string& folder, std::int32_t status, const std::string& owner,
                        int days)
    {
        return Mailing{id, folder, status, owner, statustest::now() - days * DAY - 60, 0};
    }
    bool stored(const std::string& db, const std::string& id)
    {
        return statustest::storedRecord(server_.port(), db, id) != nullptr;
    }

    // Every answer a requested run gave, in order.
    struct Answers {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::string> texts;
    };
    VLSvc::DBCleanup::ReplyFn recorder()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(answers_.mutex);
            answers_.texts.push_back(text);
            answers_.cv.notify_all();
        };
    }
    std::vector<std::string> waitAnswers(std::size_t n)
    {
        std::unique_lock lock(answers_.mutex);
        answers_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.texts.size() >= n; });
        return answers_.texts;
    }
    bool waitRunEnded()
    {
        return pushtest::waitUntil([this] { return !cleanup_->runInProgress(); });
    }

    testdb::ScratchDBServer server_;
    testfs::TempDir dir_;
    VLSvc::Config cfg_;
    VLSvc::DBProxies proxies_;
    std::shared_ptr<VLSvc::DBCleanup> cleanup_;
    Answers answers_;
    const std::size_t logStart_ = pushtest::logText().size();
};

TEST_F(DBCleanupTest, ARunCleansEveryQueuedDatabaseInOrderAndAnswersOnce)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    seedUser("u=bob/a=acme", "alpha", "");
    seedUser("u=cid/a=acme", "beta", R"(,"retention_days":30,"clean_all":true)");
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
    EXPECT_EQ(waitAnswers(2), (std::vector<std::string>{VLSvc::DBCleanup::ALREADY_RUNNING_TEXT, ""}));

    for (const char* id : {"gone", "old50"})
        EXPECT_FALSE(stored("alpha", id)) << id;
    for (const char* id : {"old100", "young", "held", "bobs"})
        EXPECT_TRUE(stored("alpha", id)) << id;
    EXPECT_FALSE(stored("beta", "old100"));
    EXPECT_TRUE(stored("beta", "stranger"));  // its owner has no retention

    ASSERT_TRUE(pushtest::waitUntil([this] { return ownLog().find("Next cleanup scheduled to run on ") != std::string::npos; }));
    const std::string log = ownLog();
    const auto alpha = log.find("Starting cleanup of database \"alpha\" at \"" + hostPort() + "\"");
    const auto beta = log.find("Starting cleanup of database \"beta\"");
    ASSERT_NE(alpha, std::string::npos);
    ASSERT_NE(beta, std::string::npos);
    EXPECT_LT(alpha, beta);
    EXPECT_NE(log.find("Database \"alpha\" cleanup finished. 2 mailing(s) erased"), std::string::npos);
    EXPECT_NE(log.find("1 database(s) remaining"), std::string::npos);
    EXPECT_NE(log.find("No more databases remaining"), std::string::npos);
}

TEST_F(DBCleanupTest, ARunWithNothingToCleanAnswersWhatItFoundAndArmsTheWeek)
{
    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());
    seedUser("u=ann/a=acme", "alpha", "");
    statustest::storeMailings(server_.port(), "alpha", {aged("old", "submit", 50, "u=ann/a=acme", 400)});
    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());
    seedUser("u=dan/a=acme", "nowhere", R"(,"retention_days":7)");
    cleanup_->start(recorder());
    ASSERT_TRUE(waitRunEnded());

    EXPECT_EQ(waitAnswers(3), (std::vector<std::string>{VLSvc::DBCleanup::NO_USERS_TEXT, "", "Failed to connect to \"nowhere\""}));
    EXPECT_TRUE(stored("alpha", "old"));
    EXPECT_TRUE(pushtest::waitUntil(
        [this] { return pushtest::count(ownLog(), "Next cleanup scheduled to run on ") == 3; }));
}

TEST_F(DBCleanupTest, AStopEndsARunHangingOnItsDatabaseAndArmsNothing)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    ::kill(server_.process().pid(), SIGSTOP);
    cleanup_->start(recorder());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(cleanup_->runInProgress());

    cleanup_->requestStop();
    auto waited = std::async(std::launch::async, [this] { cleanup_->waitStopped(); });
    const bool ended = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::kill(server_.process().pid(), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(waitAnswers(1).size(), 1u);
    EXPECT_EQ(ownLog().find("Next cleanup scheduled to run on "), std::string::npos);
}

} // namespace
