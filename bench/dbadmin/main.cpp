// The database tool's backup against a bare client of the same command. A database of
// 2,000 mailings and 200 MiB of page data lives on a real database server; each round
// backs it up once with `VLDbAdmin -auto no -db <port>\x -b <file>` (the whole process)
// and once with a Backup command on a raw SvcProxy that only waits for the end of the
// progress stream. The two run in alternating rounds (bench::alternateRounds).
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/dbadmin/BenchDb.h"
#include "outside/libVLDB/DBCmds.h"
#include "platform/process/ChildProcess.h"
#include "shared/ipc/SvcProxy.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::proxyTo;
using bench::scratch;
using bench::Server;

constexpr int kRounds = 7;
constexpr int kMailings = 2000;
constexpr int kPages = 800;
constexpr std::size_t kPageBytes = 256 * 1024; // 800 pages: 200 MiB
constexpr const char* kDb = "x";

void seed(const std::string& port)
{
    auto proxy = proxyTo(port, kDb);
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    const std::string meta(2048, 'm');
    for (int i = 0; i < kMailings; ++i) {
        const std::string id = "mailing" + std::to_string(i);
        auto info = std::make_shared<Ipc::PackInfo>(id, "drafts", 102L, 1L, 1L, 1L, std::int64_t{1600000000} + i,
                                                    std::int64_t{0}, std::int64_t{0}, "Mailing " + std::to_string(i),
                                                    std::string(), Ipc::UseInfos(), "u=bench");
        proxy->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, info, SharedMemBuffer::copyOf(meta.data(), meta.size())));
        waiter->wait();
    }
    for (int i = 0; i < kPages; ++i) {
        proxy->sendCmd(std::make_shared<Ipc::DB::SetData>(waiter, "mailing" + std::to_string(i % kMailings),
                                                          "page" + std::to_string(i), bench::pageBytes(kPageBytes, i)));
        waiter->wait();
    }
}

void rawBackup(const std::string& port, const fs::path& archive)
{
    auto proxy = proxyTo(port, kDb);
    auto waiter = std::make_shared<bench::ProgressWaiter<Ipc::DB::Backup>>();
    proxy->sendCmd(std::make_shared<Ipc::DB::Backup>(waiter, archive.string()));
    waiter->wait();
}

void toolBackup(const std::string& port, const fs::path& archive)
{
    bench::runDbAdmin({"-db", port + "\\" + kDb, "-b", archive.string()});
}

void BM_Backup(benchmark::State& state)
{
    Server server(scratch() / "server");
    seed(server.port());
    // The server writes backups only into its backup folder.
    const fs::path toolArchive = scratch() / "backups" / "tool.vlbak";
    const fs::path rawArchive = scratch() / "backups" / "raw.vlbak";
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds, [&] { toolBackup(server.port(), toolArchive); }, [&] { rawBackup(server.port(), rawArchive); });
        state.counters["tool_s"] = times.firstPaired();
        state.counters["raw_s"] = times.secondMedian;
    }
}

BENCHMARK(BM_Backup)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::addCounterSlowdown("backup_tool_vs_raw", "BM_Backup/iterations:1", "tool_s", "raw_s", 1.15);
    const int rc = bench::main(argc, argv);
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return rc;
}
