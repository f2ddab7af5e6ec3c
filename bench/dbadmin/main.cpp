// The database tool's backup against a bare client of the same command. A database of
// 2,000 mailings and 200 MiB of page data lives on a real database server; each round
// backs it up once with `VLDbAdmin -auto no -db <port>\x -b <file>` (the whole process)
// and once with a Backup command on a raw SvcProxy that only waits for the end of the
// progress stream. The two run in alternating rounds (bench::alternateRounds).
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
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

constexpr int kRounds = 5;
constexpr int kMailings = 2000;
constexpr int kPages = 800;
constexpr std::size_t kPageBytes = 256 * 1024; // 800 pages: 200 MiB
constexpr const char* kDb = "x";

fs::path scratch()
{
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("vl-bench-dbadmin-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    return root;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The database server in console mode on a port it chooses, ended at destruction.
class Server {
public:
    explicit Server(const fs::path& programData)
    {
        fs::create_directories(programData / "Vellomar" / "db");
        std::ofstream(programData / "Vellomar" / "db" / "config.json")
            << "{\"ServerPort\": 0, \"BackupFolder\": \"" << (scratch() / "backups").string() << "\"}";
        const std::string dataVar = "VL_PROGRAMDATA=" + programData.string();
        const char* env[] = {dataVar.c_str(), nullptr};
        const char* argv[] = {VL_DBSERVER_PROGRAM, "-test", nullptr};
        platform::SpawnOptions options;
        options.envp = env;
        options.stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        child_.emplace(platform::ChildProcess::spawn(argv, options));
        ::close(options.stdoutFd);
        const fs::path log = programData / "Vellomar" / "log" / "svc" / "VLDBServer.log";
        const std::regex listening("Listening for database commands on port ([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch match;
            const std::string text = fs::exists(log) ? readFile(log) : std::string();
            if (std::regex_search(text, match, listening)) {
                port_ = match[1].str();
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("the database server did not start");
    }
    ~Server()
    {
        child_->kill(SIGTERM);
        child_->waitFor(30s);
    }
    const std::string& port() const { return port_; }

private:
    std::optional<platform::ChildProcess> child_;
    std::string port_;
};

std::unique_ptr<Ipc::SvcProxy> proxyTo(const std::string& port)
{
    auto connectReplies = std::make_shared<Ipc::DB::CmdProcessorDBI>();
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort(Ipc::SvcProxy::LOCALHOST, port), Ipc::Timeouts(0, 0, 0, 0, 1800),
                                           [connectReplies]() -> std::shared_ptr<Ipc::CmdI> {
                                               return std::make_shared<Ipc::DB::Connect>(connectReplies, kDb,
                                                                                         Ipc::DB::Connect::CREATE);
                                           });
}

// Page-like bytes: compressible about as well as rendered page data.
SharedMemBuffer pageBytes(unsigned seed)
{
    SharedMemBuffer bytes = SharedMemBuffer::allocate(kPageBytes);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < kPageBytes; ++i)
        bytes.data()[i] = (i % 7 == 0) ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(i / 97);
    return bytes;
}

void seed(const std::string& port)
{
    auto proxy = proxyTo(port);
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
                                                          "page" + std::to_string(i), pageBytes(i)));
        waiter->wait();
    }
}

// Waits for the end of a backup's progress stream.
class BackupWaiter : public Ipc::DB::CmdProcessorDBI {
public:
    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::Backup& cmd) override
    {
        const auto [percent, text] = cmd.curProgress();
        if (text.rfind("DB operation failed", 0) == 0)
            failed_ = true;
        if (percent < 0)
            finish();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        failed_ = true;
        finish();
        return false;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, 600s, [this] { return finished_; }))
            throw std::runtime_error("the backup did not end");
        if (failed_)
            throw std::runtime_error("the backup failed");
    }

private:
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::atomic<bool> failed_{false};
};

void rawBackup(const std::string& port, const fs::path& archive)
{
    auto proxy = proxyTo(port);
    auto waiter = std::make_shared<BackupWaiter>();
    proxy->sendCmd(std::make_shared<Ipc::DB::Backup>(waiter, archive.string()));
    waiter->wait();
}

void toolBackup(const std::string& port, const fs::path& archive)
{
    const std::string target = port + "\\" + kDb;
    const std::string dataVar = "VL_PROGRAMDATA=" + (scratch() / "tool").string();
    const char* env[] = {dataVar.c_str(), nullptr};
    const std::string file = archive.string();
    const char* argv[] = {VL_DBADMIN_PROGRAM, "-auto", "no", "-db", target.c_str(), "-b", file.c_str(), nullptr};
    platform::SpawnOptions options;
    options.envp = env;
    options.stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto child = platform::ChildProcess::spawn(argv, options);
    ::close(options.stdoutFd);
    const auto code = child.waitFor(600s);
    if (!code || *code != 0)
        throw std::runtime_error("VLDbAdmin failed");
}

void BM_Backup(benchmark::State& state)
{
    Server server(scratch() / "server");
    seed(server.port());
    const fs::path toolArchive = scratch() / "tool.vlbak";
    const fs::path rawArchive = scratch() / "raw.vlbak";
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds, [&] { toolBackup(server.port(), toolArchive); }, [&] { rawBackup(server.port(), rawArchive); });
        state.counters["tool_s"] = times.firstMedian;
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
