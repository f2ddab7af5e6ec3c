// The scan of the user databases at the service's start and the database cleanup as
// clients meet them: the service in this process, or as a program of its own.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnLog.h"
#include "service/core/tests/SvcProgram.h"
#include "service/jobs/tests/StatusWorld.h"
#include "servicelib/commands/MailingCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using statustest::Mailing;
constexpr std::int64_t DAY = 86400;

class CleanupSvcTest : public testing::Test, private OwnLog {
protected:
    // A user of the database on the test's server; more: further App members.
    void seedUser(const std::string& id, const std::string& db, const std::string& more = "")
    {
        world_.store("app/" + id,
                     R"({"db_name":")" + db + R"(","db_host":")" + hostPort() + "\"" + more + "}");
    }
    std::string hostPort() const { return "127.0.0.1:" + world_.db.port(); }
    static Mailing old(const std::string& id)
    {
        return Mailing{id, "submit", 50, "u=ann/a=acme", statustest::now() - 40 * DAY, 0};
    }
    bool stored(const std::string& db, const std::string& id)
    {
        return statustest::storedRecord(world_.db.port(), db, id) != nullptr;
    }

    cfgcmdtest::CfgCmdWorld world_{cfgcmdtest::Enrolled{}, R"(,"ExtraLog":true)"};
    vltest::LogTail log_;
};

TEST_F(CleanupSvcTest, TheStartScanHandsEveryExistingDatabaseToTheFourChecksAndQueuesTheCleanup)
{
    seedUser("u=ann/a=acme", "alpha", R"(,"retention_days":30)");
    seedUser("u=bob/a=acme", "alpha");
    seedUser("u=cid/a=acme", "beta");
    seedUser("u=dan/a=acme", "nowhere");
    statustest::storeMailings(world_.db.port(), "alpha", {old("A1")});
    statustest::storeMailings(world_.db.port(), "beta", {old("B1")});

    ASSERT_TRUE(world_.start());
    ASSERT_TRUE(vltest::eventually([&] { return log_.contains("Next cleanup scheduled to run on "); }))
        << log_.text();
    // Each check logs from its own thread, also after the cleanup's end: wait for those of
    // beta, the last database handed on.
    for (const char* line : {"Request to check for pending uploads in \"beta\"", "status update check for \"beta\"",
                             "Checking for auto process packs in \"beta\""})
        EXPECT_TRUE(vltest::eventually([&] { return log_.contains(line); })) << line;
    const std::string text = log_.text();
    EXPECT_NE(text.find("User configuration tree contains 3 db(s) to inspect"), std::string::npos) << text;
    // The hooks run in this order; later ones may log when a check already runs.
    EXPECT_TRUE(svctest::inOrder(text, {"Request to check for pending uploads in \"alpha\"",
                                        "status update check for \"alpha\"", "Checking for delayed packs in \"alpha\"",
                                        "Checking for auto process packs in \"alpha\""}))
        << text;
    for (const char* db : {"beta", "nowhere"}) {
        const std::string quoted = std::string("\"") + db + "\"";
        const std::size_t expected = std::string(db) == "beta" ? 1 : 0;
        EXPECT_EQ(svctest::count(text, "Request to check for pending uploads in " + quoted), expected) << db;
        EXPECT_EQ(svctest::count(text, "status update check for " + quoted), expected) << db;
        EXPECT_EQ(svctest::count(text, "Checking for auto process packs in " + quoted), expected) << db;
    }
    // Delayed submission checks one database at a time: beta's comes when alpha's ended.
    EXPECT_TRUE(vltest::eventually([&] { return log_.contains("Checking for delayed packs in \"beta\""); }));
    EXPECT_FALSE(log_.contains("Checking for delayed packs in \"nowhere\""));

    // Only alpha has a user with retention days: it alone is cleaned, once.
    EXPECT_EQ(svctest::count(text, "Starting cleanup of database "), 1u) << text;
    EXPECT_NE(text.find("Starting cleanup of database \"alpha\" at \"" + hostPort() + "\""), std::string::npos);
    EXPECT_FALSE(stored("alpha", "A1"));
    EXPECT_TRUE(stored("beta", "B1"));
}

// The program's log, from where it stood when the object was made.
class ProgramLog {
public:
    std::string text() const
    {
        const std::string all = testchild::readFile(file_);
        return all.size() >= start_ ? all.substr(start_) : all;
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::filesystem::path file_ =
        std::filesystem::path(std::getenv("VL_PROGRAMDATA")) / "Vellomar" / "log" / "svc" / "VLService.log";
    std::size_t start_ = std::filesystem::exists(file_) ? std::filesystem::file_size(file_) : 0;
};

TEST(CleanupProgramTest, TheServiceProgramAnswersAutoDBCleanup)
{
    cfgcmdtest::CfgCmdWorld world;
    world.store("app/u=ann/a=acme", R"({"db_name":"alpha","db_host":"127.0.0.1:)" + world.db.port() +
                                        R"(","retention_days":30})");
    const auto old = [](const std::string& id) {
        return Mailing{id, "submit", 50, "u=ann/a=acme", statustest::now() - 40 * DAY, 0};
    };
    statustest::storeMailings(world.db.port(), "alpha", {old("FIRST")});
    ProgramLog log;
    svctest::SvcProgram service(VL_SERVICE_PROGRAM, world.db.port(), world.port);
    ASSERT_TRUE(vltest::eventually([&] { return service.accepts(); })) << service.child().err();
    // The cleanup the start-up scan queued has ended.
    ASSERT_TRUE(vltest::eventually([&] { return log.contains("Next cleanup scheduled to run on "); })) << log.text();
    EXPECT_EQ(statustest::storedRecord(world.db.port(), "alpha", "FIRST"), nullptr);

    statustest::storeMailings(world.db.port(), "alpha", {old("SECOND")});
    auto [outcome, cmd] = world.call<Ipc::AutoDBCleanup>();
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(cmd->respErr(), "");
    EXPECT_EQ(statustest::storedRecord(world.db.port(), "alpha", "SECOND"), nullptr);
    EXPECT_EQ(svctest::count(log.text(), "Forcing Auto DB Cleanup"), 1u) << log.text();

    EXPECT_EQ(service.stop(), 0) << service.child().err();
    EXPECT_TRUE(svctest::inOrder(log.text(), {"Starting DB cleanup", "Next cleanup scheduled to run on ",
                                              "DBCleanup stopped"}))
        << log.text();
}

} // namespace
