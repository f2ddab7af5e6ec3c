#include "platform/esl/tests/EslFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace esl::test {
namespace {

using TransactionTest = EslTest;

std::size_t countRows(Session& s, const char* table)
{
    Cursor c = s.openTable(table);
    std::size_t n = c.moveFirst() ? 1 : 0;
    while (n > 0 && c.moveNext())
        ++n;
    return n;
}

TEST_F(TransactionTest, UncommittedRowsAreInvisibleToAnotherSession)
{
    auto other = instance->beginSession();
    session->beginTransaction();
    insertPack(*session, {"a", "f", 0, 1});
    EXPECT_EQ(countRows(*session, "info"), 1u);
    EXPECT_EQ(countRows(*other, "info"), 0u);
    session->commitTransaction();
    EXPECT_EQ(countRows(*other, "info"), 1u);
}

TEST_F(TransactionTest, RollbackUndoesOneLevelOrAll)
{
    session->beginTransaction();
    insertPack(*session, {"outer", "f", 0, 1});
    session->beginTransaction();
    insertPack(*session, {"inner", "f", 0, 2});
    session->rollback();
    EXPECT_EQ(session->transactionLevel(), 1);
    session->beginTransaction();
    insertPack(*session, {"inner2", "f", 0, 3});
    session->commitTransaction();
    session->commitTransaction();
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT id FROM info ORDER BY id;"), "inner2\nouter\n");

    session->beginTransaction();
    insertPack(*session, {"x", "f", 0, 4});
    session->beginTransaction();
    session->beginTransaction();
    insertPack(*session, {"y", "f", 0, 5});
    session->rollback(true);
    EXPECT_EQ(session->transactionLevel(), 0);
    EXPECT_EQ(countRows(*session, "info"), 2u);
    EXPECT_EQ(expectCode([&] { session->commitTransaction(); }), err::NotInTransaction);
    for (int i = 0; i < Session::kMaxTransactionLevel; ++i)
        session->beginTransaction();
    EXPECT_EQ(expectCode([&] { session->beginTransaction(); }), err::TransTooDeep);
    session->rollback(true);
}

TEST_F(TransactionTest, SessionAndInstanceCapsUseTheEngineCodes)
{
    session.reset();
    instance.reset();
    InstanceOptions o = options();
    o.maxSessions = 2;
    instance = std::make_unique<Instance>(o);
    auto s1 = instance->beginSession();
    auto s2 = instance->beginSession();
    EXPECT_EQ(expectCode([&] { instance->beginSession(); }), err::OutOfSessions);
    s1.reset();
    EXPECT_NO_THROW(instance->beginSession());

    setMaxInstances(2);
    TempFolder more;
    InstanceOptions second;
    second.systemFolder = more.path() / "a";
    Instance ok(second);
    second.systemFolder = more.path() / "b";
    EXPECT_EQ(expectCode([&] { Instance refused(second); }), err::TooManyInstances);
    setMaxInstances(1024);
    EXPECT_NO_THROW(Instance{second});
}

TEST_F(TransactionTest, EightThreadsWriteWithoutConflicts)
{
    constexpr int kThreads = 8, kPerThread = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                auto s = instance->beginSession();
                for (int i = 0; i < kPerThread; ++i) {
                    s->beginTransaction();
                    Cursor c = s->openTable("info");
                    c.seek(Key().text("t" + std::to_string(t) + "-" + std::to_string(i)), SeekOp::EQ);
                    insertPack(*s, {"t" + std::to_string(t) + "-" + std::to_string(i), "f" + std::to_string(t), 0, i});
                    s->commitTransaction();
                }
            } catch (const Error&) {
                ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT count(*), count(DISTINCT folder) FROM info;"), "200|8\n");
}

TEST_F(TransactionTest, ASecondProcessOnTheFolderIsRefused)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    session.reset();
    instance.reset();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        int code = 0;
        try {
            Instance second(options());
        } catch (const Error& e) {
            code = e.code();
        }
        ::_exit(code == err::DatabaseInUse ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "no instance open yet: the child must succeed";

    instance = std::make_unique<Instance>(options());
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            Instance second(options());
        } catch (const Error& e) {
            code = e.code();
        }
        ::_exit(code == err::DatabaseInUse ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TransactionTest, ALockHeldByAnotherProcessIsAWriteConflict)
{
    // The sqlite3 command holds the write lock while it sleeps in a transaction.
    auto other = instance->beginSession();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string file = dbFile().string();
        ::execlp("sqlite3", "sqlite3", file.c_str(), "BEGIN IMMEDIATE; INSERT INTO esl_index VALUES('z','z','+z',0,0); SELECT 1 FROM (WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r WHERE i < 30000000) SELECT count(*) FROM r); COMMIT;", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int code = 0;
    for (int attempt = 0; attempt < 50 && code == 0; ++attempt) {
        try {
            insertPack(*other, {"p" + std::to_string(attempt), "f", 0, 1});
        } catch (const Error& e) {
            code = e.code();
        }
        ::usleep(10000);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(code, err::WriteConflict);
}

} // namespace
} // namespace esl::test
