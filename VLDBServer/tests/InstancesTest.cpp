/*
 * Drives a DBInstances table limited to four active databases and a wait of three seconds, and
 * checks how client sessions and maintenance operations share or exclude each other. The first
 * request for a name opens its instance and runs the callback; sessions go back through
 * releaseSession(), which leaves the instance open. An InstanceForMaintenance holds its operation
 * from construction to the end of its scope, so the braces in the tests decide when it ends.
 * Between the steps, status() and openCount() show the table's state.
 */
#include "DBTestSupport.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBInstances.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Op = DBInstances::MaintenanceOp;

struct ProgressLog : DB::DBProgressCallback {
    std::vector<std::string> texts;
    void report(int percent, const std::string& text) override
    {
        // While an operation waits for others there is no progress of its own, so the percentage
        // stays at 0.
        EXPECT_EQ(percent, 0);
        texts.push_back(text);
    }
};

class Instances : public ::testing::Test {
protected:
    Instances() : table_(testSettings(R"({"MaxActiveDBs": 4, "MaxWaitMaintenanceOpSecs": 3})")) {}

    std::unique_ptr<esl::Session> open(const std::string& name, int* callbacks = nullptr)
    {
        // The callback runs only when the request opens the instance, and with the table's lock
        // held. Counting its calls therefore counts openings.
        return table_.requestSession(name, [&](esl::Instance&, esl::Session&, const DBInstances::Lock& lock) {
                   EXPECT_TRUE(lock.owns_lock());
                   if (callbacks)
                       ++*callbacks;
               }).first;
    }

    DBInstances table_;
};

TEST_F(Instances, CallbackOncePerInstanceAndStatusTexts)
{
    int callbacks = 0;
    EXPECT_EQ(table_.status("a"), "not opened");
    auto s1 = open("a", &callbacks);
    EXPECT_EQ(table_.status("a"), "active (1 client connection)");
    auto s2 = open("a", &callbacks);
    auto s3 = open("a", &callbacks);
    EXPECT_EQ(callbacks, 1);
    EXPECT_NE(s1->id(), s2->id());
    EXPECT_EQ(table_.status("a"), "active (3 client connections)");
    {
        // A backup runs beside connected clients, unlike a restore, and the status keeps showing
        // their number.
        DBInstances::InstanceForMaintenance backup(table_, "a", nullptr, Op::Backup, {});
        EXPECT_NE(backup.instance(), nullptr);
        EXPECT_EQ(table_.status("a"), "backup in progress (3 client connections)");
    }
    table_.releaseSession("a", std::move(s1));
    table_.releaseSession("a", std::move(s2));
    table_.releaseSession("a", std::move(s3));
    EXPECT_EQ(table_.status("a"), "active (no clients connected)");
    EXPECT_EQ(table_.openCount(), 1u);
}

TEST_F(Instances, SweepClosesDormantInstancesAtThreeQuartersOfTheLimit)
{
    // Each session is released at once, which leaves three instances open without clients: three
    // quarters of the limit of four.
    for (const char* name : {"a", "b", "c"})
        table_.releaseSession(name, open(name));
    auto busy = open("b"); // b has a session again and must survive the sweep
    EXPECT_EQ(table_.openCount(), 3u);
    int callbacks = 0;
    auto d = open("d", &callbacks);
    EXPECT_EQ(callbacks, 1);
    // The request for "d" closed "a" and "c". "b" has a client and stays, so with "d" two are
    // open.
    EXPECT_EQ(table_.openCount(), 2u);
    EXPECT_EQ(table_.status("a"), "not opened");
    EXPECT_EQ(table_.status("b"), "active (1 client connection)");
    table_.releaseSession("b", std::move(busy));
    table_.releaseSession("d", std::move(d));
}

TEST_F(Instances, RestoreWaitsForClientsThenTimesOut)
{
    auto s1 = open("a");
    auto s2 = open("a");
    ProgressLog progress;
    try {
        DBInstances::InstanceForMaintenance restore(table_, "a", &progress, Op::Restore, {});
        FAIL() << "restore got the database while clients were connected";
    } catch (const DB::DBExc& e) {
        EXPECT_STREQ(e.what(), "Operation timeout!");
    }
    const std::string wait = "Waiting for all clients connected to the database to exit (";
    // One report for each second of the three-second wait, and then the timeout.
    EXPECT_THAT(progress.texts, ::testing::ElementsAre(wait + "1/3seconds passed)", wait + "2/3seconds passed)",
                                                       wait + "3/3seconds passed)"));
    // The failed restore leaves no trace: the database is active again with both clients.
    EXPECT_EQ(table_.status("a"), "active (2 client connections)");
    table_.releaseSession("a", std::move(s1));
    table_.releaseSession("a", std::move(s2));
}

TEST_F(Instances, BackupNeedsAnOpenInstanceAndWaitsForCleanup)
{
    try {
        // A backup does not open a database by itself; some session must have opened it before.
        DBInstances::InstanceForMaintenance backup(table_, "nobody", nullptr, Op::Backup, {});
        FAIL();
    } catch (const DB::DBExc& e) {
        EXPECT_STREQ(e.what(), "No instance exist for nobody");
    }
    auto s = open("a");
    // Held until the end of the test, so the backup below cannot get its turn and runs into the
    // timeout.
    DBInstances::InstanceForMaintenance cleanup(table_, "a", nullptr, Op::Cleanup, {});
    ProgressLog progress;
    EXPECT_THROW(DBInstances::InstanceForMaintenance(table_, "a", &progress, Op::Backup, {}), DB::DBExc);
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front(), "Cleanup already in progress. Waiting for it to finish (1/3seconds passed)");
    EXPECT_EQ(table_.status("a"), "cleanup in progress (1 client connection)");
    table_.releaseSession("a", std::move(s));
}

TEST_F(Instances, RestoreBlocksNewSessionsUntilItEnds)
{
    // Leaves the instance open without clients, so the restore can begin without waiting.
    table_.releaseSession("a", open("a"));
    {
        DBInstances::InstanceForMaintenance restore(table_, "a", nullptr, Op::Restore, {});
        ASSERT_NE(restore.instance(), nullptr);
        EXPECT_EQ(table_.status("a"), "restore in progress");
        try {
            open("a");
            FAIL();
        } catch (const DB::DBExc& e) {
            EXPECT_STREQ(e.what(), "Database restore in progress.");
        }
    }
    // The end of the restore closes the instance, so the next request opens the files anew and the
    // callback runs again.
    EXPECT_EQ(table_.status("a"), "not opened");
    int callbacks = 0;
    auto s = open("a", &callbacks);
    EXPECT_EQ(callbacks, 1);
    table_.releaseSession("a", std::move(s));
}

TEST_F(Instances, MigrationGetsAnExclusiveSession)
{
    std::unique_ptr<esl::Session> held;
    {
        // The callback receives a session although no client had opened "a". The test keeps it in
        // held to return it while the migration still runs.
        DBInstances::InstanceForMaintenance migration(table_, "a", nullptr, Op::Migration,
                                                      [&](esl::Instance&, std::unique_ptr<esl::Session> s) { held = std::move(s); });
        ASSERT_TRUE(held);
        EXPECT_EQ(table_.status("a"), "migration in progress");
        table_.releaseSession("a", std::move(held));
    }
    // The instance opened for the migration does not stay open after it.
    EXPECT_EQ(table_.openCount(), 0u);
}

TEST(ClientsText, Forms)
{
    EXPECT_EQ(DBInstances::clientsText(0), "(no clients connected)");
    EXPECT_EQ(DBInstances::clientsText(1), "(1 client connection)");
    EXPECT_EQ(DBInstances::clientsText(7), "(7 client connections)");
}

} // namespace
