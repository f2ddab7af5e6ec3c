#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "platform/esl/Cursor.h"
#include "platform/esl/Error.h"
#include "platform/esl/Instance.h"
#include "platform/esl/Session.h"
#include "tests/support/TempDir.h"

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
    testfs::TempDir folder;
    std::unique_ptr<esl::Instance> instance;

    Fixture()
    {
        esl::InstanceOptions o;
        o.systemFolder = folder.path();
        o.limits.maxReaders = 4;
        instance = std::make_unique<esl::Instance>(o);
        instance->createDatabase(file());
        auto s = instance->beginSession();
        s->createTable(infoTable());
    }
    fs::path file() const { return folder.path() / "bench.edb"; }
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

constexpr int kTxnsPerRound = 30;
constexpr int kTxnRounds = 11;

// Our one-row transactions: begin, insert through a cursor, commit.
class OurTxns {
public:
    explicit OurTxns(Fixture& f) : session_(f.instance->beginSession()) {}

    void commitOne()
    {
        session_->beginTransaction();
        insertRow(*session_, "id" + std::to_string(next_), "upload", next_);
        session_->commitTransaction();
        ++next_;
    }

private:
    std::unique_ptr<esl::Session> session_;
    std::int64_t next_ = 0;
};

// The same rows through raw statements in BEGIN IMMEDIATE/COMMIT.
class RawTxns {
public:
    explicit RawTxns(const fs::path& file) : db_(rawConnection(file))
    {
        sqlite3_prepare_v2(db_, "INSERT INTO info(id, folder, status, time, blob) VALUES(?1, ?2, 0, ?3, ?4)", -1, &ins_, nullptr);
    }
    ~RawTxns()
    {
        sqlite3_finalize(ins_);
        sqlite3_close(db_);
    }
    RawTxns(const RawTxns&) = delete;
    RawTxns& operator=(const RawTxns&) = delete;

    void commitOne()
    {
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        std::string id = "id" + std::to_string(next_);
        sqlite3_bind_text(ins_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins_, 2, "upload", -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins_, 3, next_);
        sqlite3_bind_blob(ins_, 4, "{\"title\":\"x\"}", 13, SQLITE_STATIC);
        sqlite3_step(ins_);
        sqlite3_reset(ins_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        ++next_;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* ins_ = nullptr;
    std::int64_t next_ = 0;
};

// Each side on a database of its own, in alternating rounds: a commit's fsync cost drifts
// with the machine's other disk traffic, and alternation lets both sides share the drift.
void BM_Txn(benchmark::State& state)
{
    Fixture oursDb, rawDb;
    OurTxns ours(oursDb);
    RawTxns raw(rawDb.file());
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kTxnRounds,
            [&] {
                for (int i = 0; i < kTxnsPerRound; ++i)
                    ours.commitOne();
            },
            [&] {
                for (int i = 0; i < kTxnsPerRound; ++i)
                    raw.commitOne();
            });
    state.counters["ours_txns_per_s"] = kTxnsPerRound / m.firstPaired();
    state.counters["raw_txns_per_s"] = kTxnsPerRound / m.secondMedian;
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

constexpr int kListingsPerRound = 1000;
constexpr int kListingRounds = 9;

// Our cursor walk over the folder/time index, up to the 100 newest rows of one folder.
class OurListing {
public:
    explicit OurListing(Fixture& f)
        : session_(f.instance->beginSession()),
          cursor_(session_->openTable("info")),
          id_(cursor_.columnId("id")),
          folder_(cursor_.columnId("folder")),
          status_(cursor_.columnId("status")),
          time_(cursor_.columnId("time")),
          blob_(cursor_.columnId("blob"))
    {
    }

    // Returns the number of rows listed.
    std::size_t list()
    {
        esl::Cursor& c = cursor_;
        c.setCurrentIndex("fldTimeIdx");
        c.seek(esl::Key().text("upload").limit(esl::KeyLimit::FullColumnStart), esl::SeekOp::GE);
        c.setUpperRange(esl::Key().text("upload").limit(esl::KeyLimit::FullColumnEnd), true);
        std::size_t n = 0;
        std::int64_t sum = 0;
        do {
            if (n == 100)
                break;
            sum += c.retrieveText(id_)->size() + c.retrieveText(folder_)->size() + *c.retrieveLong(status_) + *c.retrieveLongLong(time_) +
                   static_cast<std::int64_t>(c.retrieveBinary(blob_).size());
            ++n;
        } while (c.moveNext());
        benchmark::DoNotOptimize(sum);
        return n;
    }

private:
    std::unique_ptr<esl::Session> session_;
    esl::Cursor cursor_;
    esl::ColumnId id_, folder_, status_, time_, blob_;
};

// One raw prepared SELECT ... ORDER BY ... LIMIT 100 on a connection of its own.
class RawListing {
public:
    explicit RawListing(const fs::path& file) : db_(rawConnection(file))
    {
        sqlite3_prepare_v2(db_, "SELECT id, folder, status, time, blob FROM info WHERE folder = ?1 ORDER BY folder, time DESC, id LIMIT 100", -1,
                           &sel_, nullptr);
    }
    ~RawListing()
    {
        sqlite3_finalize(sel_);
        sqlite3_close(db_);
    }
    RawListing(const RawListing&) = delete;
    RawListing& operator=(const RawListing&) = delete;

    std::size_t list()
    {
        sqlite3_bind_text(sel_, 1, "upload", -1, SQLITE_STATIC);
        std::int64_t sum = 0;
        std::size_t n = 0;
        while (sqlite3_step(sel_) == SQLITE_ROW) {
            std::string idText(reinterpret_cast<const char*>(sqlite3_column_text(sel_, 0)));
            std::string folderText(reinterpret_cast<const char*>(sqlite3_column_text(sel_, 1)));
            std::string blobBytes(static_cast<const char*>(sqlite3_column_blob(sel_, 4)), static_cast<std::size_t>(sqlite3_column_bytes(sel_, 4)));
            sum += idText.size() + folderText.size() + sqlite3_column_int(sel_, 2) + sqlite3_column_int64(sel_, 3) + blobBytes.size();
            ++n;
        }
        sqlite3_reset(sel_);
        benchmark::DoNotOptimize(sum);
        return n;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* sel_ = nullptr;
};

// Both listings on the same 10,000-row folder, in alternating rounds of 1,000 listings.
// The machine's speed changes in stretches of several rounds (twofold), so the best
// rounds of the two sides could fall in different stretches; each round's pair meets
// the same one.
void BM_Listing(benchmark::State& state)
{
    auto f = listingFixture();
    OurListing ours(*f);
    RawListing raw(f->file());
    bool complete = true;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kListingRounds,
            [&] {
                for (int i = 0; i < kListingsPerRound; ++i)
                    complete = ours.list() == 100 && complete;
            },
            [&] {
                for (int i = 0; i < kListingsPerRound; ++i)
                    complete = raw.list() == 100 && complete;
            });
    if (!complete) {
        state.SkipWithError("listing returned fewer rows");
        return;
    }
    state.counters["ours_listings_per_s"] = kListingsPerRound / m.firstPaired();
    state.counters["raw_listings_per_s"] = kListingsPerRound / m.secondMedian;
}

constexpr int kPerWriter = 40;
constexpr int kCommitsPerRound = 8 * kPerWriter;
constexpr int kWriterRounds = 15;

// One round: `writers` threads, each with its own session, commit `perWriter` one-row
// transactions each. A failed commit counts as a conflict retry.
void writeRound(Fixture& f, int writers, int perWriter, std::int64_t round, std::atomic<int>& conflicts)
{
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
}

// Both sides commit 320 transactions per round: eight writers of 40 each, or one writer
// alone. The rounds alternate on the same database, so the per-commit fsync cost, which
// drifts with the machine's other disk traffic, weighs on both sides alike. Every writer
// of both sides runs on one CPU (see CpuPlacement).
void BM_Writers(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto placed = cpus.sharedCpu();
    Fixture f;
    std::atomic<int> conflicts{0};
    std::int64_t round = 0;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kWriterRounds, [&] { writeRound(f, 8, kPerWriter, round++, conflicts); },
            [&] { writeRound(f, 1, kCommitsPerRound, round++, conflicts); });
    state.counters["conflicts"] = conflicts.load();
    if (conflicts.load() != 0) {
        state.SkipWithError("conflict retries occurred");
        return;
    }
    state.counters["eight_writers_commits_per_s"] = kCommitsPerRound / m.firstPaired();
    state.counters["one_writer_commits_per_s"] = kCommitsPerRound / m.secondMedian;
}

} // namespace

BENCHMARK(BM_Txn)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Listing)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Writers)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    bench::addCounterRatio("esl_transaction_rate", "BM_Txn/iterations:1/real_time", "ours_txns_per_s", "raw_txns_per_s", 0.7);
    bench::addCounterRatio("esl_listing_100_newest", "BM_Listing/iterations:1/real_time", "ours_listings_per_s", "raw_listings_per_s", 0.5);
    bench::addCounterRatio("esl_eight_writers", "BM_Writers/iterations:1/real_time", "eight_writers_commits_per_s", "one_writer_commits_per_s",
                           0.8);
    return bench::main(argc, argv);
}
