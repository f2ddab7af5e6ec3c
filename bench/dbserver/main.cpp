#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBLocal.h"
#include "VLDBServer/Settings.h"
#include "bench/common/BenchCheck.h"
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
// as the storage layer's writer. Every case runs as interleaved repetitions and the
// figures compare medians, so a burst of load from other processes moves both sides.
namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 9;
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

void BM_UpdateInfoOurs(benchmark::State& state)
{
    static const std::string file = serverDatabase("update_ours");
    DB::DBLocal db("update_ours", "bench");
    db.init(true);
    for (auto _ : state) {
        const std::string id = newId();
        benchmark::DoNotOptimize(db.UpdateInfo(pack(id, "upload", g_nextId.load())));
    }
}

// The same unit of work: look the record up, then insert it with its blob, committed.
void BM_UpdateInfoRaw(benchmark::State& state)
{
    static const std::string file = serverDatabase("update_raw");
    RawConnection raw(file);
    sqlite3_stmt* select = raw.prepare("SELECT folder, status, time, blob FROM info WHERE id = ?1");
    sqlite3_stmt* insert = raw.prepare("INSERT INTO info(id, folder, status, time, blob) VALUES(?1, ?2, ?3, ?4, ?5)");
    for (auto _ : state) {
        const std::string id = newId();
        const Ipc::PackInfo info = pack(id, "upload", g_nextId.load());
        const std::string blob = blobOf(info);
        raw.exec("BEGIN IMMEDIATE");
        sqlite3_bind_text(select, 1, id.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_DONE)
            state.SkipWithError("record exists already");
        sqlite3_reset(select);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, info.folder.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 3, static_cast<int>(info.status));
        sqlite3_bind_int64(insert, 4, info.time);
        sqlite3_bind_blob(insert, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            state.SkipWithError("insert failed");
        sqlite3_reset(insert);
        raw.exec("COMMIT");
    }
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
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

void BM_InfosOurs(benchmark::State& state)
{
    DB::DBLocal db(listingDatabase(), "bench");
    db.init(true);
    const std::unordered_set<std::string> skip;
    for (auto _ : state) {
        auto [list, more] = db.Infos("upload", kListed, 0, skip, std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
        if (list->size() != kListed || !more || list->front().time != kListingRows - 1)
            state.SkipWithError("listing returned the wrong records");
        benchmark::DoNotOptimize(list);
    }
}

void BM_InfosRaw(benchmark::State& state)
{
    RawConnection raw(DBServer::Settings::inst().dbFolder(listingDatabase()) + DBServer::Settings::inst().DBFileName);
    sqlite3_stmt* select =
        raw.prepare("SELECT id, folder, status, time, blob FROM info WHERE folder = ?1 ORDER BY folder, time DESC LIMIT ?2");
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, "upload", -1, SQLITE_STATIC);
        sqlite3_bind_int(select, 2, kListed);
        auto rows = std::make_shared<std::vector<Ipc::PackInfo>>();
        while (sqlite3_step(select) == SQLITE_ROW) {
            Ipc::PackInfo info;
            info.id = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            info.folder = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            info.status = sqlite3_column_int(select, 2);
            info.time = sqlite3_column_int64(select, 3);
            info.title.assign(static_cast<const char*>(sqlite3_column_blob(select, 4)), static_cast<std::size_t>(sqlite3_column_bytes(select, 4)));
            rows->push_back(std::move(info));
        }
        sqlite3_reset(select);
        if (rows->size() != kListed || rows->front().time != kListingRows - 1)
            state.SkipWithError("listing returned the wrong records");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(select);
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

// Every writer has its own connection; together they commit kWriterCommits updates per
// iteration. Retries are counted from the trace lines the transactions write.
void runWriters(benchmark::State& state, int writers)
{
    static const std::string file = serverDatabase("writers");
    std::vector<std::unique_ptr<DB::DBLocal>> connections;
    for (int w = 0; w < writers; ++w) {
        connections.push_back(std::make_unique<DB::DBLocal>("writers", "bench"));
        connections.back()->init(true);
    }
    const bool verbose = g_LogVerbose;
    g_LogVerbose = true;
    const std::size_t retriesBefore = retryLinesLogged();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < kWriterCommits / writers; ++i)
                    connections[w]->UpdateInfo(pack(newId(), "upload", i));
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    g_LogVerbose = verbose;
    const std::size_t retries = retryLinesLogged() - retriesBefore;
    state.SetItemsProcessed(state.iterations() * kWriterCommits);
    state.counters["retries"] = static_cast<double>(retries);
    if (retries != 0)
        state.SkipWithError("conflict retries occurred");
}

void BM_OneWriter(benchmark::State& state) { runWriters(state, 1); }
void BM_EightWriters(benchmark::State& state) { runWriters(state, 8); }

} // namespace

BENCHMARK(BM_UpdateInfoOurs)->Iterations(100)->Repetitions(kRepetitions);
BENCHMARK(BM_UpdateInfoRaw)->Iterations(100)->Repetitions(kRepetitions);
BENCHMARK(BM_InfosOurs)->Iterations(200)->Repetitions(kRepetitions);
BENCHMARK(BM_InfosRaw)->Iterations(200)->Repetitions(kRepetitions);
BENCHMARK(BM_InfosRawDecoded)->Iterations(200)->Repetitions(kRepetitions);
BENCHMARK(BM_OneWriter)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_EightWriters)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime();

int main(int argc, char** argv)
{
    // The server's databases and log go into a folder of this run, removed at the end.
    std::string pattern = (fs::temp_directory_path() / "bench-dbserver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 2;
    ::setenv("VL_PROGRAMDATA", pattern.c_str(), 1);
    ::setenv("VL_LOCALAPPDATA", pattern.c_str(), 1);

    // Repetitions of all cases run in random order, so ours and the baseline alternate.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    bench::addRatio("dbserver_update_info", "BM_UpdateInfoOurs/iterations:100/repeats:9", "BM_UpdateInfoRaw/iterations:100/repeats:9", 0.7);
    bench::addRatio("dbserver_infos_100_newest", "BM_InfosOurs/iterations:200/repeats:9", "BM_InfosRaw/iterations:200/repeats:9", 0.5);
    bench::addRatio("dbserver_eight_writers", "BM_EightWriters/iterations:1/repeats:9/real_time",
                    "BM_OneWriter/iterations:1/repeats:9/real_time", 0.8);
    const int result = bench::main(static_cast<int>(args.size()), args.data());

    DBInstances::shutdown();
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return result;
}
