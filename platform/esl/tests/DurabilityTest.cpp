#include "platform/esl/tests/EslFixture.h"

#include "platform/esl/Database.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>

namespace esl::test {
namespace {

using DurabilityTest = EslTest;

// Runs work(0), work(1), … in a forked child that reports each number once its work
// returned; kills the child with SIGKILL once `wanted` numbers came back (or after 20
// seconds) and returns every number it reported.
std::set<std::uint32_t> acknowledgedBeforeSigkill(std::size_t wanted, const std::function<void(std::uint32_t)>& work)
{
    int acks[2];
    if (::pipe(acks) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(acks[0]);
        try {
            for (std::uint32_t i = 0;; ++i) {
                work(i);
                if (::write(acks[1], &i, sizeof i) != sizeof i)
                    ::_exit(1);
            }
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(acks[1]);
    std::set<std::uint32_t> acknowledged;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child > 0 && acknowledged.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        pollfd p{acks[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        std::uint32_t n = 0;
        if (::read(acks[0], &n, sizeof n) != sizeof n)
            break;
        acknowledged.insert(n);
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    std::uint32_t n = 0;
    while (::read(acks[0], &n, sizeof n) == sizeof n)
        acknowledged.insert(n);
    ::close(acks[0]);
    return acknowledged;
}

// A child commits rows in a loop and reports each number after its commit returned; it
// is killed with SIGKILL mid-loop. Every reported commit must be in the reopened file.
TEST_F(DurabilityTest, AcknowledgedCommitsSurviveSigkill)
{
    session.reset();
    instance.reset();
    const std::string blob(3000, 'd');
    std::optional<Instance> inst;
    std::unique_ptr<Session> s;
    const auto acknowledged = acknowledgedBeforeSigkill(150, [&](std::uint32_t i) {
        if (!inst) {
            inst.emplace(options());
            inst->attachDatabase(dbFile());
            s = inst->beginSession();
        }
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
    });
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


// A child creates databases one after the other, each in a folder of its own, writes a
// row into each and reports it; it is killed with SIGKILL at once. Every reported
// database opens with its row, and one cut during its creation is either absent or
// opens complete.
TEST_F(DurabilityTest, DatabasesCreatedJustBeforeSigkillOpenWhole)
{
    session.reset();
    instance.reset();
    const auto folderOf = [&](std::uint32_t i) { return folder.path() / ("new" + std::to_string(i)); };
    const auto acknowledged = acknowledgedBeforeSigkill(8, [&](std::uint32_t i) {
        InstanceOptions o;
        o.systemFolder = folderOf(i);
        o.baseName = "vld";
        Instance inst(o);
        inst.createDatabase(o.systemFolder / "vldb.edb");
        auto s = inst.beginSession();
        s->beginTransaction();
        s->createTable(infoTable());
        s->commitTransaction();
        insertPack(*s, {"p" + std::to_string(i), "f", 1, 2});
    });
    ASSERT_GE(acknowledged.size(), 8u);

    const std::uint32_t last = *acknowledged.rbegin() + 1; // perhaps cut while being made
    for (std::uint32_t i = 0; i <= last; ++i) {
        SCOPED_TRACE("database " + std::to_string(i));
        InstanceOptions o;
        o.systemFolder = folderOf(i);
        o.baseName = "vld";
        const auto file = o.systemFolder / "vldb.edb";
        if (acknowledged.count(i) == 0 && !std::filesystem::exists(file))
            continue;
        Instance inst(o);
        ASSERT_EQ(inst.attachDatabase(file), err::Success);
        auto s = inst.beginSession();
        if (acknowledged.count(i) == 0)
            continue;
        Cursor c = s->openTable("info");
        EXPECT_EQ(c.seek(Key().text("p" + std::to_string(i)), SeekOp::EQ), SeekResult::Found);
    }
}

// SIGKILL keeps the page cache, so the test above cannot tell how each connection
// syncs: every connection the layer opens reads back a full sync.
TEST_F(DurabilityTest, EveryConnectionSyncsFully)
{
    Database& db = instance->attachedDatabase();
    sql::Connection& writer = db.acquireWriter(this);
    const auto syncOf = [](sql::Connection& conn) {
        auto& st = conn.cached("PRAGMA synchronous");
        EXPECT_TRUE(st.step());
        const auto value = st.getInt(0);
        st.reset();
        return value;
    };
    constexpr int kFull = 2;
    EXPECT_EQ(syncOf(writer), kFull);
    db.releaseWriter(this);
    auto first = db.leaseReader();
    auto second = db.leaseReader();
    EXPECT_EQ(syncOf(first.conn()), kFull);
    EXPECT_EQ(syncOf(second.conn()), kFull);
}

} // namespace
} // namespace esl::test
