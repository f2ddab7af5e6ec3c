#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBLocal.h"
#include "VLDBServer/Settings.h"
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/Log.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Our side goes through DB::DBLocal; the raw side works with prepared statements on a
// database file the server created, through a connection opened with the same pragmas
// as the storage layer's writer. Each figure takes alternating rounds of the two sides
// (bench::alternateRounds): a commit's fsync cost on a shared disk moves sevenfold within
// a minute, and the two runs of a round meet the same disk.
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 15;
// A writers' round is a few hundred syncs, and the disk's sync time moves within a second.
constexpr int kWriterRounds = 31;
constexpr int kUpdatesPerRound = 100;
constexpr int kListingsPerRound = 200;
constexpr int kListed = 100;
constexpr int kListingRows = 10000;
constexpr int kWriterCommits = 160;

std::atomic<int> g_nextId{0};

Ipc::PackInfo pack(const std::string& id, const std::string& folder, std::int64_t time)
{
    return Ipc::PackInfo(id, folder, 0, 3, 1, 7, time, time, time, "Quarterly statement " + id, "ready", {}, "cfg-1");
}

std::string blobOf(const Ipc::PackInfo& info)
{
    std::ostringstream os;
    os << info.dbSerialize();
    return os.str();
}

std::string newId()
{
    return "p" + std::to_string(g_nextId.fetch_add(1));
}

// A database of the server's schema, created through the server on first use.
std::string serverDatabase(const std::string& name)
{
    DB::DBLocal db(name, "bench");
    db.init(false);
    return db.dbFolder() + DBServer::Settings::inst().DBFileName;
}

struct RawConnection {
    sqlite3* db = nullptr;
    explicit RawConnection(const std::string& file)
    {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_busy_timeout(db, 2000);
        exec("PRAGMA cache_size=-256; PRAGMA mmap_size=0; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    }
    ~RawConnection() { sqlite3_close(db); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void exec(const char* sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        return statement;
    }
};

// Rounds of `perRound` calls of each side's once() (false: a wrong result), alternating;
// the rates go to the counters "ours_<rate>" and "raw_<rate>".
template <class Ours, class Raw>
void alternateCalls(benchmark::State& state, Ours& ours, Raw& raw, int perRound, const std::string& rate, const char* failure)
{
    bool ok = true;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < perRound; ++i)
                    ok = ours.once() && ok;
            },
            [&] {
                for (int i = 0; i < perRound; ++i)
                    ok = raw.once() && ok;
            });
    if (!ok) {
        state.SkipWithError(failure);
        return;
    }
    state.counters["ours_" + rate] = perRound / m.firstPaired();
    state.counters["raw_" + rate] = perRound / m.secondMedian;
}

class UpdateOurs {
public:
    UpdateOurs() : db_("update_ours", "bench") { db_.init(true); }

    bool once()
    {
        const std::string id = newId();
        benchmark::DoNotOptimize(db_.UpdateInfo(pack(id, "upload", g_nextId.load())));
        return true;
    }

private:
    std::string file_ = serverDatabase("update_ours");
    DB::DBLocal db_;
};

// The same unit of work: look the record up, then insert it with its blob, committed.
class UpdateRaw {
public:
    UpdateRaw()
        : raw_(serverDatabase("update_raw")),
          select_(raw_.prepare("SELECT folder, status, time, blob FROM info WHERE id = ?1")),
          insert_(raw_.prepare("INSERT INTO info(id, folder, status, time, blob) VALUES(?1, ?2, ?3, ?4, ?5)"))
    {
    }
    ~UpdateRaw()
    {
        sqlite3_finalize(select_);
        sqlite3_finalize(insert_);
    }
    UpdateRaw(const UpdateRaw&) = delete;
    UpdateRaw& operator=(const UpdateRaw&) = delete;

    // False when the record existed already or the insert failed.
    bool once()
    {
        const std::string id = newId();
        const Ipc::PackInfo info = pack(id, "upload", g_nextId.load());
        const std::string blob = blobOf(info);
        raw_.exec("BEGIN IMMEDIATE");
        sqlite3_bind_text(select_, 1, id.c_str(), -1, SQLITE_STATIC);
        bool ok = sqlite3_step(select_) == SQLITE_DONE;
        sqlite3_reset(select_);
        sqlite3_bind_text(insert_, 1, id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 2, info.folder.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 3, static_cast<int>(info.status));
        sqlite3_bind_int64(insert_, 4, info.time);
        sqlite3_bind_blob(insert_, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        ok = sqlite3_step(insert_) == SQLITE_DONE && ok;
        sqlite3_reset(insert_);
        raw_.exec("COMMIT");
        return ok;
    }

private:
    RawConnection raw_;
    sqlite3_stmt* select_;
    sqlite3_stmt* insert_;
};

void BM_UpdateInfo(benchmark::State& state)
{
    UpdateOurs ours;
    UpdateRaw raw;
    alternateCalls(state, ours, raw, kUpdatesPerRound, "updates_per_s", "the raw insert failed");
}

// 10,000 records in "upload" and a few in another folder, written once in one
// transaction; both sides then only read.
const std::string& listingDatabase()
{
    static const std::string name = [] {
        RawConnection raw(serverDatabase("listing"));
        sqlite3_stmt* insert = raw.prepare("INSERT INTO info(id, folder, status, time, blob) VALUES(?1, ?2, 0, ?3, ?4)");
        raw.exec("BEGIN IMMEDIATE");
        for (int i = 0; i < kListingRows + kListed; ++i) {
            const std::string id = "l" + std::to_string(i);
            const std::string folder = i < kListingRows ? "upload" : "submit";
            const std::string blob = blobOf(pack(id, folder, i));
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, folder.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, i);
            sqlite3_bind_blob(insert, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        raw.exec("COMMIT");
        sqlite3_finalize(insert);
        return std::string("listing");
    }();
    return name;
}

class InfosOurs {
public:
    InfosOurs() : db_(listingDatabase(), "bench") { db_.init(true); }

    // False when the listing is not the 100 newest records.
    bool once()
    {
        auto [list, more] = db_.Infos("upload", kListed, 0, skip_, std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
        benchmark::DoNotOptimize(list);
        return list->size() == kListed && more && list->front().time == kListingRows - 1;
    }

private:
    DB::DBLocal db_;
    const std::unordered_set<std::string> skip_;
};

class InfosRaw {
public:
    InfosRaw()
        : raw_(DBServer::Settings::inst().dbFolder(listingDatabase()) + DBServer::Settings::inst().DBFileName),
          select_(raw_.prepare("SELECT id, folder, status, time, blob FROM info WHERE folder = ?1 ORDER BY folder, time DESC LIMIT ?2"))
    {
    }
    ~InfosRaw() { sqlite3_finalize(select_); }
    InfosRaw(const InfosRaw&) = delete;
    InfosRaw& operator=(const InfosRaw&) = delete;

    bool once()
    {
        sqlite3_bind_text(select_, 1, "upload", -1, SQLITE_STATIC);
        sqlite3_bind_int(select_, 2, kListed);
        auto rows = std::make_shared<std::vector<Ipc::PackInfo>>();
        while (sqlite3_step(select_) == SQLITE_ROW) {
            Ipc::PackInfo info;
            info.id = reinterpret_cast<const char*>(sqlite3_column_text(select_, 0));
            info.folder = reinterpret_cast<const char*>(sqlite3_column_text(select_, 1));
            info.status = sqlite3_column_int(select_, 2);
            info.time = sqlite3_column_int64(select_, 3);
            info.title.assign(static_cast<const char*>(sqlite3_column_blob(select_, 4)), static_cast<std::size_t>(sqlite3_column_bytes(select_, 4)));
            rows->push_back(std::move(info));
        }
        sqlite3_reset(select_);
        benchmark::DoNotOptimize(rows);
        return rows->size() == kListed && rows->front().time == kListingRows - 1;
    }

private:
    RawConnection raw_;
    sqlite3_stmt* select_;
};

void BM_Infos(benchmark::State& state)
{
    InfosOurs ours;
    InfosRaw raw;
    alternateCalls(state, ours, raw, kListingsPerRound, "listings_per_s", "listing returned the wrong records");
}

// Not a figure: the raw SELECT plus the blob decoding every listed record needs, to show
// how much of the gap to the raw SELECT is the decoding rather than the server's reads.
void BM_InfosRawDecoded(benchmark::State& state)
{
    RawConnection raw(DBServer::Settings::inst().dbFolder(listingDatabase()) + DBServer::Settings::inst().DBFileName);
    sqlite3_stmt* select =
        raw.prepare("SELECT id, folder, status, time, blob FROM info WHERE folder = ?1 ORDER BY folder, time DESC LIMIT ?2");
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, "upload", -1, SQLITE_STATIC);
        sqlite3_bind_int(select, 2, kListed);
        auto rows = std::make_shared<std::vector<Ipc::PackInfo>>();
        while (sqlite3_step(select) == SQLITE_ROW) {
            const json::Object blob = json::strToObject(static_cast<const char*>(sqlite3_column_blob(select, 4)),
                                                        static_cast<std::size_t>(sqlite3_column_bytes(select, 4)));
            rows->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                               reinterpret_cast<const char*>(sqlite3_column_text(select, 1)), sqlite3_column_int(select, 2),
                               sqlite3_column_int64(select, 3), Ipc::PackInfoPartial(blob, 25200));
        }
        sqlite3_reset(select);
        if (rows->size() != kListed)
            state.SkipWithError("listing returned the wrong records");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(select);
}

std::size_t retryLinesLogged()
{
    std::ifstream in(Log::getLogFilePath().string());
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find("Transaction::retry") != std::string::npos;
    return count;
}

// `writers` connections, each on a thread of its own, together commit kWriterCommits
// updates.
class Writers {
public:
    explicit Writers(int writers)
    {
        static const std::string file = serverDatabase("writers");
        for (int w = 0; w < writers; ++w) {
            connections_.push_back(std::make_unique<DB::DBLocal>("writers", "bench"));
            connections_.back()->init(true);
        }
    }

    void round()
    {
        const int each = kWriterCommits / static_cast<int>(connections_.size());
        std::vector<std::thread> threads;
        for (auto& connection : connections_) {
            threads.emplace_back([&connection, each] {
                for (int i = 0; i < each; ++i)
                    connection->UpdateInfo(pack(newId(), "upload", i));
            });
        }
        for (auto& thread : threads)
            thread.join();
    }

private:
    std::vector<std::unique_ptr<DB::DBLocal>> connections_;
};

// Eight writers against one on the same database, in alternating rounds, every writer
// of both sides on one CPU (see CpuPlacement). Retries are counted from the trace lines
// the transactions write.
void BM_Writers(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto placed = cpus.sharedCpu();
    Writers eight(8);
    Writers one(1);
    const bool verbose = g_LogVerbose;
    g_LogVerbose = true;
    const std::size_t retriesBefore = retryLinesLogged();
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(kWriterRounds, [&] { eight.round(); }, [&] { one.round(); });
    g_LogVerbose = verbose;
    const std::size_t retries = retryLinesLogged() - retriesBefore;
    state.counters["retries"] = static_cast<double>(retries);
    if (retries != 0) {
        state.SkipWithError("conflict retries occurred");
        return;
    }
    state.counters["eight_writers_commits_per_s"] = kWriterCommits / m.firstPaired();
    state.counters["one_writer_commits_per_s"] = kWriterCommits / m.secondMedian;
}

} // namespace

BENCHMARK(BM_UpdateInfo)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Infos)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfosRawDecoded)->Iterations(kListingsPerRound);
BENCHMARK(BM_Writers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The server's databases and log go into a folder of this run, removed at the end.
    std::string pattern = (fs::temp_directory_path() / "bench-dbserver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 2;
    ::setenv("VL_PROGRAMDATA", pattern.c_str(), 1);
    ::setenv("VL_LOCALAPPDATA", pattern.c_str(), 1);

    bench::addCounterRatio("dbserver_update_info", "BM_UpdateInfo/iterations:1/real_time", "ours_updates_per_s", "raw_updates_per_s", 0.7);
    bench::addCounterRatio("dbserver_infos_100_newest", "BM_Infos/iterations:1/real_time", "ours_listings_per_s", "raw_listings_per_s", 0.5);
    bench::addCounterRatio("dbserver_eight_writers", "BM_Writers/iterations:1/real_time", "eight_writers_commits_per_s",
                           "one_writer_commits_per_s", 0.8);
    const int result = bench::main(argc, argv);

    DBInstances::shutdown();
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return result;
}
