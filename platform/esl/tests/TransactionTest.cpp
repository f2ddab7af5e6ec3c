/*
 * Checks how sessions isolate, nest and refuse transactions, and how the limits and locks of the
 * layer show up as error codes. Each test starts from the database that the fixture made, works
 * through one or more sessions, and compares the result with a cursor count, a code from
 * expectCode or the output of sqlite3. Two tests fork: one opens the same folder from a second
 * process, the other lets sqlite3 hold the write lock while a session tries to insert.
 */
#include "platform/esl/tests/EslFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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
    // On an empty table moveFirst fails, so n stays 0 and moveNext is not called.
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
    // Undoes level 2 only: inner goes, while outer stays pending at level 1.
    session->rollback();
    EXPECT_EQ(session->transactionLevel(), 1);
    session->beginTransaction();
    insertPack(*session, {"inner2", "f", 0, 3});
    session->commitTransaction();
    // The commit before this one closes level 2 and this one level 1; only now can the sqlite3
    // process see outer and inner2.
    session->commitTransaction();
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT id FROM info ORDER BY id;"), "inner2\nouter\n");

    session->beginTransaction();
    insertPack(*session, {"x", "f", 0, 4});
    session->beginTransaction();
    session->beginTransaction();
    insertPack(*session, {"y", "f", 0, 5});
    // With true, all three open levels end at once: x from level 1 goes along with y from level 3,
    // and the two rows committed earlier remain.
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
    // s2 still holds one of the two places, so the next session fits only because s1 gave up the
    // other.
    s1.reset();
    EXPECT_NO_THROW(instance->beginSession());

    // The limit counts the instances of the whole process: the fixture's own and ok fill it, so
    // refused would be the third.
    setMaxInstances(2);
    TempFolder more;
    InstanceOptions second;
    second.systemFolder = more.path() / "a";
    Instance ok(second);
    second.systemFolder = more.path() / "b";
    EXPECT_EQ(expectCode([&] { Instance refused(second); }), err::TooManyInstances);
    // The limit belongs to no single instance and would outlast this test, so it is raised again
    // here.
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
                    // The key does not exist yet; the seek is there to make each transaction read
                    // before it writes, while other threads commit in between.
                    c.seek(Key().text("t" + std::to_string(t) + "-" + std::to_string(i)), SeekOp::EQ);
                    insertPack(*s, {"t" + std::to_string(t) + "-" + std::to_string(i), "f" + std::to_string(t), 0, i});
                    s->commitTransaction();
                }
            } catch (const Error&) {
                // An exception that left the thread function would terminate the whole process, so
                // errors are counted here and checked after the joins.
                ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 25 rows each give 200 rows, and each thread uses one folder of its own, f0 to
    // f7.
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT count(*), count(DISTINCT folder) FROM info;"), "200|8\n");
}

TEST_F(TransactionTest, ASecondProcessOnTheFolderIsRefused)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    session.reset();
    // Closed before the fork, so that the first child finds the folder free.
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
    // The child exits with 0 only when it was refused with DatabaseInUse. This first run is the
    // control: it shows that the refusal in the second run comes from the instance opened in
    // between.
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

// The sqlite3 command, fed through a pipe, takes the write lock and says so; it keeps the
// lock until its input tells it to let go, so the conflict does not depend on timing.
TEST_F(TransactionTest, ALockHeldByAnotherProcessIsAWriteConflict)
{
    // Its input is a socket, so that writing to a command that died fails instead of
    // raising SIGPIPE.
    int input[2], output[2];
    // Close-on-exec keeps the parent's end out of sqlite3; otherwise the command would hold its
    // own input open and never see it end. The copies that dup2 makes on the standard descriptors
    // do not inherit the flag and survive the exec.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    std::string file = dbFile().string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execlp("sqlite3", "sqlite3", "-batch", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    auto send = [&](std::string_view text) { return ::send(input[1], text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); };

    // BEGIN IMMEDIATE asks for the write lock at once instead of at the first write. The SELECT
    // runs after it, so its output shows that the BEGIN is done.
    ASSERT_TRUE(send("BEGIN IMMEDIATE;\nSELECT 'locked';\n"));
    std::string said;
    char buffer[64];
    // The answer may arrive in pieces, so they are gathered until the whole line is there; a wait
    // of 10 seconds without data, an end of file or an error ends the loop.
    for (int reads = 0; reads < 16 && said.find("locked\n") == std::string::npos; ++reads) {
        pollfd p{output[0], POLLIN, 0};
        ssize_t n = ::poll(&p, 1, 10000) == 1 ? ::read(output[0], buffer, sizeof buffer) : -1;
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(said, "locked\n") << "the sqlite3 command did not report the lock";

    auto other = instance->beginSession();
    if (said == "locked\n") {
        EXPECT_EQ(expectCode([&] { insertPack(*other, {"p", "f", 0, 1}); }), err::WriteConflict);
    }

    send("ROLLBACK;\n");
    ::close(input[1]);
    ::close(output[0]);
    int status = 0;
    pid_t ended = 0;
    // waitpid returns 0 while the child still runs, so 1000 rounds of 10 ms give it about 10
    // seconds.
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            ::usleep(10000);
    }
    // The killed child is reaped here, but ended stays 0, so the assertion below still reports the
    // timeout.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the sqlite3 command did not end within 10 seconds";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // With the lock gone the same session writes again.
    insertPack(*other, {"p", "f", 0, 1});
    EXPECT_EQ(countRows(*other, "info"), 1u);
}

} // namespace
} // namespace esl::test
