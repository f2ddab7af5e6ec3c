// The database server end to end. Every pair runs in alternating rounds (see
// bench::alternateRounds); a figure is the median of the rounds' own ratios.
//   backup:  DBLocal::backup of a database with page data vs. zip -3 -r of its folder
//   restore: DBLocal::restore of that archive vs. unzip of the zip -3 archive
//   setdata: SetData of 256 KiB pages through SvcProxy and the server's Listener on
//            loopback vs. raw TCP of the same bytes plus a durable file write (temp
//            file, fsync, rename, fsync of the folder: what the server does with a
//            page), each side's client on one CPU and its server on another (see
//            CpuPlacement.h).
#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBListener.h"
#include "VLDBServer/DBLocal.h"
#include "VLDBServer/Settings.h"
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/common/PageBytes.h"
#include "bench/common/RawTcp.h"
#include "outside/libVLDB/DBCmds.h"
#include "shared/ipc/SvcProxy.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

namespace rawtcp = bench::rawtcp;
using rawtcp::check;

namespace fs = std::filesystem;

// Used for the backup pair and again for the restore pair, so zip and unzip each run five times
// too.
constexpr int kRounds = 5;
// Every page waits for the disk twice; the disk is shared with the rest of the
// machine, so single rounds spread widely and the median needs more of them.
constexpr int kSetDataRounds = 15;
// With four pages per document this makes 240 pages of 256 KiB, so the database holds 60 MiB of
// page data.
constexpr int kDocs = 60;
constexpr int kPagesPerDoc = 4;
constexpr std::size_t kPageBytes = 256 * 1024;
// One round moves 40 pages of 256 KiB, which is 10 MiB, on each side.
constexpr int kSetDataPerRound = 40;

struct NoProgress : DB::DBProgressCallback {
    void report(int, const std::string&) override {}
};

// The folder is created and VL_PROGRAMDATA set on the first call only; later calls, including
// those from the raw server's thread, just return the path. Both benchmarks call this before they
// touch the settings, the database or the listener, so the variable is already in place by then.
// The process id in the name keeps parallel runs apart.
fs::path scratch()
{
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("vl-bench-dbserver-e2e-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("VL_PROGRAMDATA", (dir / "programdata").c_str(), 1);
        return dir;
    }();
    return root;
}

std::vector<unsigned char> pageBytes(unsigned seed) { return bench::pageLikeBytes(kPageBytes, seed); }

// Runs a command found through PATH in workDir and waits for it. The child leaves with 126 if it
// can't enter the folder and 127 if the exec fails, so both reach the parent as an ordinary
// failure and end in the exception. Only standard output is discarded; error messages still show.
void run(const std::vector<std::string>& argv, const fs::path& workDir)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit, so it neither runs the parent's exit handlers nor
        // flushes its copied stdio buffers.
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        // execvp finds the end of the argument list by this null pointer.
        args.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so WIFEXITED is tested first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
}

// The order matters: the pages are saved first, the backup rounds leave both archives behind, and
// the restore rounds read those.
void BM_BackupRestore(benchmark::State& state)
{
    scratch();
    const auto& settings = DBServer::Settings::inst();
    DB::DBLocal db("benchdb", "bench");
    db.init(false);
    for (int doc = 0; doc < kDocs; ++doc)
        for (int page = 0; page < kPagesPerDoc; ++page) {
            // Pages per document stay below ten, so each page gets its own seed: document 3, page
            // 2 gives 32.
            const auto bytes = pageBytes(static_cast<unsigned>(doc * 10 + page));
            db.SaveDataBlob(bytes.data(), bytes.size(), "doc" + std::to_string(doc), "p" + std::to_string(page));
        }
    const fs::path out = scratch() / "out";
    fs::create_directories(out);
    const std::string archive = (out / "ours.vlbak").string();
    const fs::path zipFile = out / "theirs.zip";
    const fs::path unzipped = out / "unzipped";
    const std::string dbFolder = settings.dbFolder("benchdb");

    for (auto _ : state) {
        const auto backup = bench::alternateRounds(
            kRounds, [&] { db.backup(archive, std::make_unique<NoProgress>()); },
            [&] {
                // zip updates an archive that already exists, so without the removal later rounds
                // would do different work from the first.
                fs::remove(zipFile);
                run({"zip", "-3", "-r", "-q", zipFile.string(), "benchdb"}, settings.DBRoot);
            });
        const auto restore = bench::alternateRounds(
            kRounds, [&] { db.restore(archive, false, std::make_unique<NoProgress>()); },
            [&] {
                // unzip asks before it overwrites files; an empty folder avoids the prompt and
                // gives every round the same work.
                fs::remove_all(unzipped);
                fs::create_directories(unzipped);
                run({"unzip", "-q", zipFile.string()}, unzipped);
            });
        // The counters are reciprocals of times, so a higher figure is faster: a time of 2 becomes
        // 0.5, a time of 4 becomes 0.25.
        state.counters["backup_ours"] = 1.0 / backup.firstPaired();
        state.counters["backup_zip"] = 1.0 / backup.secondMedian;
        state.counters["restore_ours"] = 1.0 / restore.firstPaired();
        state.counters["restore_unzip"] = 1.0 / restore.secondMedian;
    }
}


// The data is synced before the rename, so the final name doesn't come to stand for a page whose
// bytes are still unwritten. The temp file lies beside the target, which keeps the rename within
// one file system. A short write counts as a failure.
void durableWrite(const fs::path& target, const unsigned char* data, std::size_t n)
{
    const fs::path temp = target.string() + ".tmp";
    const int fd = check(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), "open");
    if (::write(fd, data, n) != static_cast<ssize_t>(n) || ::fsync(fd) != 0)
        throw std::runtime_error("write");
    ::close(fd);
    check(::rename(temp.c_str(), target.c_str()), "rename");
    // The rename itself lasts only once the folder is synced.
    const int folder = check(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open");
    // The result is kept until the folder is closed, so a failed sync is reported with the
    // descriptor already released.
    const int synced = ::fsync(folder);
    ::close(folder);
    check(synced, "fsync");
}

// One connection: the client sends pages; the server reads each, writes it durably
// and answers one byte.
class RawServer {
public:
    // The thread keeps a reference to cpus, so the placement object must outlive this server.
    explicit RawServer(const bench::CpuPlacement& cpus)
        : thread_([this, &cpus] {
              const auto onServerCpu = cpus.serverSide();
              const int conn = listener_.accept();
              std::vector<unsigned char> buffer(kPageBytes);
              int count = 0;
              // Pages carry no length prefix: the client must send exactly kPageBytes for each
              // one. The loop ends when no further full page can be read.
              while (conn >= 0 && rawtcp::readAll(conn, buffer.data(), buffer.size())) {
                  // Eight files are rewritten in turn, matching the page names p0 to p7 on the
                  // SetData side; a round of 40 writes each five times.
                  durableWrite(scratch() / "raw" / ("p" + std::to_string(count++ % 8)), buffer.data(), buffer.size());
                  const unsigned char ack = 1;
                  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
                  // that would end the process.
                  if (::send(conn, &ack, 1, MSG_NOSIGNAL) != 1)
                      break;
              }
              if (conn >= 0)
                  ::close(conn);
          })
    {
    }
    // The thread must be joined before its std::thread is destroyed. BM_SetData closes its client
    // before this runs, so the page loop can finish.
    ~RawServer()
    {
        listener_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

private:
    // Declared before thread_, because members are built in this order and the thread uses the
    // listener at once.
    rawtcp::Listener listener_;
    std::thread thread_;
};

// Both sides keep one page in flight: each send is followed by a wait for its answer, so a round
// adds up 40 full round trips.
void BM_SetData(benchmark::State& state)
{
    scratch();
    // durableWrite doesn't create folders, so this one must exist before the first raw page
    // arrives.
    fs::create_directories(scratch() / "raw");
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    // The server placement is held only while the listener starts. On Linux a new thread inherits
    // its creator's CPU affinity, so threads started in here begin on the server's side.
    const auto listener = [&] {
        const auto onServerCpu = cpus.serverSide();
        return Ipc::DB::Listener::start(0, true, 600);
    }();
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    const auto bytes = pageBytes(7);
    SharedMemBuffer page = SharedMemBuffer::copyOf(bytes.data(), bytes.size());
    {
        // The proxy and the raw server live in this inner block, so both are gone before the
        // listener is asked to stop.
        Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", std::to_string(listener->port())), Ipc::Timeouts());
        // The connect command must be answered before any page is sent, and it shares its waiter
        // with the SetData commands.
        proxy.sendCmd(std::make_shared<Ipc::DB::Connect>(waiter, "pages", Ipc::DB::Connect::CREATE));
        waiter->wait();
        RawServer raw(cpus);
        const int client = rawtcp::connectLoopback(raw.port());
        for (auto _ : state) {
            const auto times = bench::alternateRounds(
                kSetDataRounds,
                [&] {
                    for (int i = 0; i < kSetDataPerRound; ++i) {
                        proxy.sendCmd(std::make_shared<Ipc::DB::SetData>(waiter, "doc", "p" + std::to_string(i % 8), page));
                        waiter->wait();
                    }
                },
                [&] {
                    for (int i = 0; i < kSetDataPerRound; ++i) {
                        rawtcp::sendAll(client, bytes.data(), bytes.size());
                        unsigned char ack = 0;
                        // The byte comes only after durableWrite returns, so the client's time
                        // includes the disk work.
                        if (!rawtcp::readAll(client, &ack, 1))
                            throw std::runtime_error("raw server closed");
                    }
                });
            state.counters["setdata_ours"] = 1.0 / times.firstPaired();
            state.counters["setdata_raw"] = 1.0 / times.secondMedian;
        }
        ::close(client);
    }
    listener->stopRequest();
    listener->waitStopped();
}

// One iteration is enough because the rounds repeat inside it. It also adds the "/iterations:1"
// suffix to the name, which the ratios in main refer to.
BENCHMARK(BM_BackupRestore)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetData)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::addCounterRatio("backup_vs_zip", "BM_BackupRestore/iterations:1", "backup_ours", "backup_zip", 0.8);
    bench::addCounterRatio("restore_vs_unzip", "BM_BackupRestore/iterations:1", "restore_ours", "restore_unzip", 0.8);
    bench::addCounterRatio("setdata_vs_raw", "BM_SetData/iterations:1", "setdata_ours", "setdata_raw", 0.6);
    const int rc = bench::main(argc, argv);
    // With an error code the removal doesn't throw, and a failed cleanup leaves the benchmark's
    // exit code as it was.
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    return rc;
}
