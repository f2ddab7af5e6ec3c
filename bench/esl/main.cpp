#include "bench/common/BenchCheck.h"
#include "platform/esl/Cursor.h"
#include "platform/esl/Error.h"
#include "platform/esl/Instance.h"
#include "platform/esl/Session.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Both sides use the same file layout and pragmas: the layer's own database file, and the
// raw baseline works on it through a connection opened with the layer's settings.
namespace {

namespace fs = std::filesystem;

esl::TableDef infoTable()
{
    using esl::ColumnType;
    return esl::TableDef{"info",
                         {{"id", ColumnType::Text, 50, true, {}},
                          {"folder", ColumnType::Text, 50, true, {}},
                          {"status", ColumnType::Long, 4, true, {}},
                          {"time", ColumnType::LongLong, 8, true, {}},
                          {"blob", ColumnType::LongBinary, 10485760, false, {}}},
                         {{"idIdx", {{"id", false}}, true, true}, {"fldTimeIdx", {{"folder", false}, {"time", true}}, false, false}}};
}

struct Fixture {
    fs::path folder;
    std::unique_ptr<esl::Instance> instance;

    Fixture()
    {
        std::string pattern = (fs::temp_directory_path() / "bench-esl-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        esl::InstanceOptions o;
        o.systemFolder = folder;
        o.limits.maxReaders = 4;
        instance = std::make_unique<esl::Instance>(o);
        instance->createDatabase(file());
        auto s = instance->beginSession();
        s->createTable(infoTable());
    }
    ~Fixture()
    {
        instance.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path file() const { return folder / "bench.edb"; }
};

sqlite3* rawConnection(const fs::path& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-256; PRAGMA mmap_size=0; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 2000);
    return db;
}

void insertRow(esl::Session& s, const std::string& id, const std::string& folder, std::int64_t time)
{
    esl::Cursor c = s.openTable("info");
    c.prepareUpdate(esl::UpdateKind::Insert);
    c.setText(c.columnId("id"), id);
    c.setText(c.columnId("folder"), folder);
    c.setLong(c.columnId("status"), 0);
    c.setLongLong(c.columnId("time"), time);
    c.setBinary(c.columnId("blob"), "{\"title\":\"x\"}", 13);
    c.update();
}

void BM_TxnOurs(benchmark::State& state)
{
    Fixture f;
    auto s = f.instance->beginSession();
    std::int64_t i = 0;
    for (auto _ : state) {
        s->beginTransaction();
        insertRow(*s, "id" + std::to_string(i), "upload", i);
        s->commitTransaction();
        ++i;
    }
}

void BM_TxnRaw(benchmark::State& state)
{
    Fixture f;
    sqlite3* db = rawConnection(f.file());
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO info(id, folder, status, time, blob) VALUES(?1, ?2, 0, ?3, ?4)", -1, &ins, nullptr);
    std::int64_t i = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        std::string id = "id" + std::to_string(i);
        sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, "upload", -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 3, i);
        sqlite3_bind_blob(ins, 4, "{\"title\":\"x\"}", 13, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ++i;
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
}

std::unique_ptr<Fixture> listingFixture()
{
    auto f = std::make_unique<Fixture>();
    auto s = f->instance->beginSession();
    s->beginTransaction();
    for (int i = 0; i < 10000; ++i)
        insertRow(*s, "p" + std::to_string(i), "upload", i);
    for (int i = 0; i < 100; ++i)
        insertRow(*s, "q" + std::to_string(i), "submit", i);
    s->commitTransaction();
    return f;
}

void BM_ListOurs(benchmark::State& state)
{
    auto f = listingFixture();
    auto s = f->instance->beginSession();
    esl::Cursor c = s->openTable("info");
    esl::ColumnId id = c.columnId("id"), folder = c.columnId("folder"), status = c.columnId("status"), time = c.columnId("time"),
                  blob = c.columnId("blob");
    for (auto _ : state) {
        c.setCurrentIndex("fldTimeIdx");
        c.seek(esl::Key().text("upload").limit(esl::KeyLimit::FullColumnStart), esl::SeekOp::GE);
        c.setUpperRange(esl::Key().text("upload").limit(esl::KeyLimit::FullColumnEnd), true);
        std::size_t n = 0;
        std::int64_t sum = 0;
        do {
            if (n == 100)
                break;
            sum += c.retrieveText(id)->size() + c.retrieveText(folder)->size() + *c.retrieveLong(status) + *c.retrieveLongLong(time) +
                   static_cast<std::int64_t>(c.retrieveBinary(blob).size());
            ++n;
        } while (c.moveNext());
        benchmark::DoNotOptimize(sum);
        if (n != 100)
            state.SkipWithError("listing returned fewer rows");
    }
}

void BM_ListRaw(benchmark::State& state)
{
    auto f = listingFixture();
    sqlite3* db = rawConnection(f->file());
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, folder, status, time, blob FROM info WHERE folder = ?1 ORDER BY folder, time DESC, id LIMIT 100", -1, &sel,
                       nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(sel, 1, "upload", -1, SQLITE_STATIC);
        std::int64_t sum = 0;
        std::size_t n = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            std::string idText(reinterpret_cast<const char*>(sqlite3_column_text(sel, 0)));
            std::string folderText(reinterpret_cast<const char*>(sqlite3_column_text(sel, 1)));
            std::string blobBytes(static_cast<const char*>(sqlite3_column_blob(sel, 4)), static_cast<std::size_t>(sqlite3_column_bytes(sel, 4)));
            sum += idText.size() + folderText.size() + sqlite3_column_int(sel, 2) + sqlite3_column_int64(sel, 3) + blobBytes.size();
            ++n;
        }
        sqlite3_reset(sel);
        benchmark::DoNotOptimize(sum);
        if (n != 100)
            state.SkipWithError("listing returned fewer rows");
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
}

constexpr int kPerWriter = 40;

void runWriters(benchmark::State& state, int writers, int perWriter)
{
    Fixture f;
    std::atomic<int> conflicts{0};
    std::int64_t round = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                auto s = f.instance->beginSession();
                for (int i = 0; i < perWriter; ++i) {
                    try {
                        s->beginTransaction();
                        insertRow(*s, std::to_string(round) + "-" + std::to_string(w) + "-" + std::to_string(i), "f", i);
                        s->commitTransaction();
                    } catch (const esl::Error&) {
                        ++conflicts;
                        if (s->transactionLevel() > 0)
                            s->rollback(true);
                    }
                }
            });
        }
        for (auto& t : threads)
            t.join();
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * writers * perWriter);
    state.counters["conflicts"] = conflicts.load();
    if (conflicts.load() != 0)
        state.SkipWithError("conflict retries occurred");
}

// Both commit 320 transactions per iteration: one writer alone, or eight of 40 each.
void BM_OneWriter(benchmark::State& state) { runWriters(state, 1, 8 * kPerWriter); }
void BM_EightWriters(benchmark::State& state) { runWriters(state, 8, kPerWriter); }

} // namespace

BENCHMARK(BM_TxnOurs)->Iterations(300);
BENCHMARK(BM_TxnRaw)->Iterations(300);
BENCHMARK(BM_ListOurs);
BENCHMARK(BM_ListRaw);
BENCHMARK(BM_OneWriter)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EightWriters)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    bench::addRatio("esl_transaction_rate", "BM_TxnOurs/iterations:300", "BM_TxnRaw/iterations:300", 0.7);
    bench::addRatio("esl_listing_100_newest", "BM_ListOurs", "BM_ListRaw", 0.5);
    bench::addRatio("esl_eight_writers", "BM_EightWriters/iterations:3/real_time", "BM_OneWriter/iterations:3/real_time", 0.8);
    return bench::main(argc, argv);
}
