#include "platform/esl/tests/EslFixture.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

namespace esl::test {
namespace {

using DurabilityTest = EslTest;

// A child commits rows in a loop and reports each number after its commit returned; it
// is killed with SIGKILL mid-loop. Every reported commit must be in the reopened file.
TEST_F(DurabilityTest, AcknowledgedCommitsSurviveSigkill)
{
    session.reset();
    instance.reset();
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(acks[0]);
        Instance inst(options());
        inst.attachDatabase(dbFile());
        auto s = inst.beginSession();
        std::string blob(3000, 'd');
        for (std::uint32_t i = 0;; ++i) {
            s->beginTransaction();
            Cursor c = s->openTable("info");
            c.prepareUpdate(UpdateKind::Insert);
            c.setText(c.columnId("id"), "p" + std::to_string(i));
            c.setText(c.columnId("folder"), "f");
            c.setLong(c.columnId("status"), 0);
            c.setLongLong(c.columnId("time"), i);
            c.setBinary(c.columnId("blob"), blob.data(), blob.size());
            c.update();
            s->commitTransaction();
            if (::write(acks[1], &i, sizeof i) != sizeof i)
                ::_exit(1);
        }
    }
    ::close(acks[1]);
    std::set<std::uint32_t> acknowledged;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (acknowledged.size() < 150 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{acks[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        std::uint32_t n = 0;
        if (::read(acks[0], &n, sizeof n) != sizeof n)
            break;
        acknowledged.insert(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::uint32_t n = 0;
    while (::read(acks[0], &n, sizeof n) == sizeof n)
        acknowledged.insert(n);
    ::close(acks[0]);
    ASSERT_GE(acknowledged.size(), 10u);

    instance = std::make_unique<Instance>(options());
    instance->attachDatabase(dbFile());
    session = instance->beginSession();
    Cursor c = session->openTable("info");
    for (std::uint32_t i : acknowledged)
        EXPECT_EQ(c.seek(Key().text("p" + std::to_string(i)), SeekOp::EQ), SeekResult::Found) << "commit " << i << " lost";
    session.reset();
    instance.reset();
    EXPECT_EQ(sqliteOracle(dbFile(), "PRAGMA integrity_check;"), "ok\n");
}

} // namespace
} // namespace esl::test
