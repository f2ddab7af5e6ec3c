/*
 * Checks backup and restore from both ends. A set taken while another thread writes must restore
 * to a whole database; a damaged or foreign set, or a wrong file at attach, must be refused with
 * the matching code and leave existing files unchanged. The results are read from disk with SQL,
 * hashes or a plain comparison of contents, and the restored copy is also opened through the
 * engine.
 */
#include "platform/esl/tests/EslFixture.h"

#include "platform/esl/BackupSet.h"
#include "platform/esl/FileUtil.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace esl::test {
namespace {

using BackupTest = EslTest;

void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST_F(BackupTest, OnlineBackupDuringWritesRestoresAConsistentCopy)
{
    for (int i = 0; i < 200; ++i)
        insertPack(*session, {"seed" + std::to_string(i), "f", 0, i});
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        auto s = instance->beginSession();
        for (int i = 0; !stop && i < 100000; ++i) {
            // Two rows per transaction: a consistent copy holds both or neither.
            s->beginTransaction();
            insertPack(*s, {"a" + std::to_string(i), "pair", 0, i});
            insertPack(*s, {"b" + std::to_string(i), "pair", 0, i});
            s->commitTransaction();
            ++written;
        }
    });
    // Waits for 20 committed pairs, so that the backup starts with the writer truly at work.
    while (written < 20)
        std::this_thread::yield();
    std::vector<std::pair<SnapshotKind, SnapshotStatus>> reports;
    auto record = [&](SnapshotKind k, SnapshotStatus s, const SnapshotProgress* p) {
        reports.emplace_back(k, s);
        if (s == SnapshotStatus::Progress) {
            EXPECT_TRUE(p != nullptr && p->done <= p->total);
        }
    };
    auto set = folder.path() / "backup";
    instance->backup(set, record);
    stop = true;
    writer.join();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.front(), std::make_pair(SnapshotKind::Backup, SnapshotStatus::Begin));
    EXPECT_EQ(reports.back(), std::make_pair(SnapshotKind::Backup, SnapshotStatus::Complete));

    reports.clear();
    TempFolder target;
    InstanceOptions o;
    o.systemFolder = target.path();
    Instance restored(o);
    restored.restore(set, target.path(), record);
    EXPECT_EQ(reports.front(), std::make_pair(SnapshotKind::Restore, SnapshotStatus::Begin));
    EXPECT_EQ(reports.back(), std::make_pair(SnapshotKind::Restore, SnapshotStatus::Complete));
    auto file = target.path() / "vldb.edb";
    EXPECT_EQ(sqliteOracle(file, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(sqliteOracle(file, "SELECT count(*) FROM info WHERE folder = 'f';"), "200\n");
    // EXCEPT drops the first count when the second equals it, so whole pairs give no output. A
    // copy that caught 21 rows of a and 20 of b would print 21.
    EXPECT_EQ(sqliteOracle(file, "SELECT count(*) FROM info WHERE folder = 'pair' AND id LIKE 'a%' EXCEPT "
                                 "SELECT count(*) FROM info WHERE folder = 'pair' AND id LIKE 'b%';"),
              "");
    restored.attachDatabase(file);
    auto s = restored.beginSession();
    Cursor c = s->openTable("info");
    // The key was written as seed7; finding it as SEED7 shows that lookups in the restored table
    // still ignore case.
    EXPECT_EQ(c.seek(Key().text("SEED7"), SeekOp::EQ), SeekResult::Found);
}

TEST_F(BackupTest, ForeignOrDamagedSetsAreRefused)
{
    auto set = folder.path() / "set";
    instance->backup(set, {});
    auto manifest = set / kManifestName;
    // The intact manifest text is kept so that a case can change one spot in it.
    std::string good;
    {
        std::ifstream in(manifest);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder target;
    InstanceOptions o;
    o.systemFolder = target.path();
    Instance inst(o);
    // An existing file at the target; each refused restore must leave it as it is.
    writeText(target.path() / "vldb.edb", "old contents");

    struct Case {
        const char* name;
        std::function<void()> damage;
        int code;
    };
    // The offsets step over the labels: "application_id " has 15 characters, so the first digit of
    // the value becomes 9, and "file " has 5, so ../ goes in front of the name. The damaged copy
    // keeps its size and gets one byte overwritten at offset 200, so only a check of the contents
    // can notice.
    std::vector<Case> cases{
        {"no manifest", [&] { std::filesystem::remove(manifest); }, err::BadLogVersion},
        {"foreign manifest", [&] { writeText(manifest, "some other tool\n"); }, err::BadLogVersion},
        {"foreign application", [&] { writeText(manifest, std::string(good).replace(good.find("application_id ") + 15, 1, "9")); }, err::BadLogVersion},
        {"path in file name", [&] { writeText(manifest, std::string(good).replace(good.find("file ") + 5, 0, "../")); }, err::BadLogVersion},
        {"damaged copy", [&] { std::fstream f(set / "vldb.edb", std::ios::in | std::ios::out | std::ios::binary); f.seekp(200); f.put('!'); },
         err::DatabaseCorrupted},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a new set, so that one damage does not reach the next.
        std::filesystem::remove_all(set);
        instance->backup(set, {});
        k.damage();
        EXPECT_EQ(expectCode([&] { inst.restore(set, target.path(), {}); }), k.code);
        std::ifstream in(target.path() / "vldb.edb");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
    }
}

TEST_F(BackupTest, CorruptOrForeignFilesAreRefusedAtOpenAndLeftUntouched)
{
    TempFolder other;
    auto garbage = other.path() / "garbage.edb";
    writeText(garbage, std::string(4096, 'x'));
    auto foreign = other.path() / "foreign.db";
    sqliteOracle(foreign, "CREATE TABLE t(a); INSERT INTO t VALUES(1);");
    auto missing = other.path() / "missing.edb";
    struct Case {
        std::filesystem::path file;
        int code;
    };
    // The two existing files give the same code for different reasons: garbage has no SQLite
    // header, while foreign is a valid SQLite database that the layer did not create.
    for (const Case& k : {Case{garbage, err::DatabaseCorrupted}, Case{foreign, err::DatabaseCorrupted}, Case{missing, err::FileNotFound}}) {
        SCOPED_TRACE(k.file.string());
        InstanceOptions o;
        o.systemFolder = other.path() / "inst";
        Instance inst(o);
        std::uint64_t sizeBefore = 0;
        // A missing file has no hash, so the comparison after the attempt is left out for it.
        std::string before = std::filesystem::exists(k.file) ? file::sha256(k.file, &sizeBefore) : "";
        EXPECT_EQ(expectCode([&] { inst.attachDatabase(k.file); }), k.code);
        if (!before.empty()) {
            EXPECT_EQ(file::sha256(k.file, nullptr), before);
        }
        EXPECT_FALSE(inst.isAttached());
    }
}

} // namespace
} // namespace esl::test
