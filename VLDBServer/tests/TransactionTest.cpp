/*
 * Runs DB::Transaction and DB::NotifyingTransaction on a real engine session and makes chosen
 * attempts fail by throwing DBExc with engine codes. The fixture creates one database and borrows
 * a session from DBInstances, which it gives back in its destructor. runLoop repeats the work
 * until it commits, meets an error that may not be retried, or runs out of retries. The tests then
 * look at what is left: rows, transaction level, trace lines and monitor messages. Each
 * transaction must end before the session is used for such a check or released.
 */
#include "DBTestSupport.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBInstances.h"
#include "VLDBServer/Transaction.h"
#include "outside/libVLDB/Monitor.h"
#include "platform/esl/Cursor.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Takes the place of the real wait between attempts, so 120 retries cost no time, and checks that
// no requested pause exceeds one second.
void noPause(std::chrono::milliseconds pause)
{
    EXPECT_LE(pause.count(), 1000);
}

// One database with a table "t" (text key "id") and one session on it.
class Transactions : public ::testing::Test {
protected:
    Transactions() : table_(testSettings("{}"))
    {
        // The callback creates the engine file and the table, so every test starts with an empty
        // "t". The session is owned here until the destructor moves it back; record_ is only
        // borrowed.
        auto [session, record] = table_.requestSession("t", [this](esl::Instance& engine, esl::Session& s, const DBInstances::Lock&) {
            engine.createDatabase(table_.settings().dbFolder("t") + "vldb.edb");
            s.createTable({"t", {{"id", esl::ColumnType::Text, 50, true, {}}}, {{"idIdx", {{"id"}}, true, true}}});
        });
        session_ = std::move(session);
        record_ = record;
    }
    ~Transactions() override { table_.releaseSession("t", std::move(session_)); }

    void insert(const std::string& id)
    {
        auto cursor = session_->openTable("t");
        cursor.prepareUpdate(esl::UpdateKind::Insert);
        cursor.setText(cursor.columnId("id"), id);
        cursor.update();
    }
    int rows()
    {
        // The scan uses the session's own view, so it would also count rows of a transaction still
        // open on it. An empty table gives 0 because moveFirst() returns false.
        auto cursor = session_->openTable("t");
        int n = 0;
        for (bool on = cursor.moveFirst(); on; on = cursor.moveNext())
            ++n;
        return n;
    }

    // Runs the writer loop; failures decides which attempts fail and with which code.
    template <typename Trans, typename Work>
    int runLoop(Trans& trans, Work&& work)
    {
        // commit() stands inside the try so that a conflict it reports is retried like one from
        // the work. retry() is called outside it: after a commit it returns false and ends the
        // loop, and its exception for too many attempts goes straight to the test.
        int attempts = 0;
        do {
            try {
                ++attempts;
                work(attempts);
                trans.commit();
            } catch (const DB::DBExc& e) {
                if (!trans.isRetryable(e))
                    throw;
            }
        } while (trans.retry());
        return attempts;
    }

    DBInstances table_;
    std::unique_ptr<esl::Session> session_;
    DBInstances::Instance* record_ = nullptr;
};

TEST_F(Transactions, ConflictsAreRetriedAndCommittedOnce)
{
    DB::Transaction trans(*session_, &noPause);
    // Attempts 1 and 2 insert the row and then fail; attempt 3 inserts it again and commits. That
    // makes three attempts but two retries.
    const int attempts = runLoop(trans, [&](int attempt) {
        insert("row");
        if (attempt <= 2)
            throw DB::DBExc(esl::err::WriteConflict, "test", __LINE__);
    });
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(trans.retries(), 2u);
    EXPECT_EQ(rows(), 1); // the rolled-back attempts left nothing behind
}

TEST_F(Transactions, OtherErrorsRollBackAtOnce)
{
    int attempts = 0;
    try {
        // Declared inside the try so that its destructor has rolled the insert back before rows()
        // counts.
        DB::Transaction trans(*session_, &noPause);
        attempts = runLoop(trans, [&](int attempt) {
            // runLoop leaves by an exception here and returns nothing, so the count has to be
            // taken inside the work.
            attempts = attempt;
            insert("row");
            throw DB::DBExc("own failure");
        });
        FAIL();
    } catch (const DB::DBExc& e) {
        EXPECT_STREQ(e.what(), "own failure");
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(rows(), 0);
}

TEST_F(Transactions, TheHundredAndTwentyFirstConflictFails)
{
    int attempts = 0;
    try {
        DB::Transaction trans(*session_, &noPause);
        runLoop(trans, [&](int attempt) {
            attempts = attempt;
            throw DB::DBExc(esl::err::KeyDuplicate, "test", __LINE__);
        });
        FAIL();
    } catch (const DB::DBExc& e) {
        EXPECT_STREQ(e.what(), "Transaction made too many attmepts to gain access to a locked item");
    }
    EXPECT_EQ(attempts, 121);
    // The session outlives the failed transaction, so no level may stay open on it.
    EXPECT_EQ(session_->transactionLevel(), 0);
}

// With verbose logging every retry leaves one trace line counting the attempts so far;
// the failing 121st attempt adds none.
TEST_F(Transactions, RetriesAreTraced)
{
    struct Case {
        int conflicts;
        bool fails;
    };
    const bool verbose = g_LogVerbose;
    g_LogVerbose = true;
    for (const Case c : {Case{2, false}, Case{121, true}}) {
        SCOPED_TRACE(c.conflicts);
        // Marks the log anew for each case, so the lines of the previous case are not counted.
        testsupport::OwnLogSince mark;
        try {
            DB::Transaction trans(*session_, &noPause);
            runLoop(trans, [&](int attempt) {
                if (attempt <= c.conflicts)
                    throw DB::DBExc(esl::err::WriteConflict, "test", __LINE__);
            });
            EXPECT_FALSE(c.fails);
        } catch (const DB::DBExc& e) {
            EXPECT_TRUE(c.fails) << e.what();
        }
        std::vector<std::string> lines;
        for (const std::string& line : testsupport::splitLines(mark.text()))
            if (line.find("Transaction::retry") != std::string::npos)
                lines.push_back(line);
        // Two conflicts give two lines; 121 give 120, since the last one is refused instead of
        // retried.
        const std::size_t traced = std::min<std::size_t>(c.conflicts, DB::Transaction::MAX_RETRIES);
        ASSERT_EQ(lines.size(), traced) << mark.text();
        for (std::size_t i = 0; i < traced; ++i) {
            const std::string expected =
                "Transaction::retry S:" + std::to_string(session_->id()) + " " + std::to_string(i + 1) + " attempt(s) so far.";
            EXPECT_NE(lines[i].find(expected), std::string::npos) << lines[i];
        }
    }
    g_LogVerbose = verbose;
}

TEST_F(Transactions, RetryableCodes)
{
    for (int code : {-1102, -1103, -1105, -1109, -1302, -1304, -1313, -1601, -1603, -1604, -1605, -1607, -1611})
        EXPECT_TRUE(DB::Transaction::isRetryableCode(code)) << code;
    // -1606 lies between the retryable -1605 and -1607, so the codes must be listed one by one and
    // not tested as a range.
    for (int code : {0, -1101, -1606, -1612, -1504, DB::DBExc::OWN_ERROR})
        EXPECT_FALSE(DB::Transaction::isRetryableCode(code)) << code;
}

TEST_F(Transactions, MonitorsHearCommitsOnly)
{
    // The names differ only in case, and both monitors must hear the changes of database "t".
    auto m1 = std::make_shared<Ipc::DB::Monitor>(nullptr, "T");
    auto m2 = std::make_shared<Ipc::DB::Monitor>(nullptr, "t");
    record_->lastActivity = 7;
    table_.addMonitor(m1);
    table_.addMonitor(m2);
    {
        // Leaves its scope without commit(), so the insert is undone and "p1" reaches no monitor.
        DB::NotifyingTransaction failed(*session_, record_, "p1", &noPause);
        insert("x");
    }
    EXPECT_EQ(record_->lastActivity, 7) << "a transaction that did not commit stamps nothing";
    EXPECT_EQ(m1->curProgress().first, -1);
    {
        DB::NotifyingTransaction trans(*session_, record_, "p2", &noPause);
        insert("y");
        trans.commit();
    }
    EXPECT_GT(record_->lastActivity, 7);
    for (const auto& m : {m1, m2}) {
        // Reading takes the message away: the first call returns the change with the text "p2",
        // the next one -1 for nothing waiting.
        auto message = m->curProgress();
        EXPECT_EQ(message.first, Ipc::DB::Monitor::CHANGE);
        EXPECT_EQ(message.second, "p2");
        EXPECT_EQ(m->curProgress().first, -1);
    }
    // The result tells whether the last monitor is gone: false while m2 is still registered, true
    // once it is removed too.
    EXPECT_FALSE(table_.removeMonitor(m1));
    EXPECT_TRUE(table_.removeMonitor(m2));
}

} // namespace
