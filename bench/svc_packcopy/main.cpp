// bench_svc_packcopy: the mailing upload's page copy (the upload lock, GetData of every
// page through the upload's own connection, each page into the temporary container, the
// metadata and index, the status updates) of a mailing of 200 pages of 200 KiB, against
// GetData of the same pages pipelined through one connection (Ipc::SvcProxy, the
// service's transport) plus one write of their bytes to a file. The service is not
// enrolled, so the upload ends right after the container is finished: the copy is timed
// from the start to that end; the final status write that follows is waited for outside
// the timing. Alternating rounds; the figure is the median of the rounds' own slowdowns.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/jobs/UploadPack.h"
#include "service/jobs/Uploader.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vldemo/Mailings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPages = 200;
constexpr std::size_t kPageBytes = 200 * 1024;
// Rounds take 0.1-0.2 s a side: five of them left the figure 30 % apart from run to run.
constexpr int kRounds = 15;

// The upload, with its end reported to the bench.
class BenchPack : public VLSvc::UploadPack {
public:
    BenchPack(VLSvc::Uploader& uploader, std::string id, VLSvc::DBProxies::HProxy main, std::function<void()> ended)
        : UploadPack(uploader, std::move(id), std::move(main)), ended_(std::move(ended))
    {
    }
    bool onDone(int code, std::string text) override
    {
        const bool first = UploadPack::onDone(code, text);
        if (first)
            ended_();
        return first;
    }

private:
    std::function<void()> ended_;
};

struct Setup {
    Setup() : cfg(configFile()), proxies(cfg)
    {
        connection = testdb::dbProxy(db.port(), "bench");
        const auto job = vldemo::uploadMailing("u=ann/a=bench", kPages);
        id = job->id;
        keys = vldemo::pageKeys(*job);
        std::vector<SharedMemBuffer> pages;
        for (std::size_t i = 0; i < kPages; ++i)
            pages.push_back(vldemo::demoPage(i, kPageBytes));
        vldemo::storeMailing(*connection, *job, pages);
    }
    ~Setup()
    {
        uploader.requestStop();
        uploader.waitStopped();
        proxies.stop();
        Inet::threadShutdown();
    }

    boost::filesystem::path configFile()
    {
        const auto file = folder.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << db.port() << "\"}";
        return boost::filesystem::path(file.string());
    }

    // Seconds from the start to the end of the copy; returns once the upload is gone.
    double service()
    {
        {
            std::lock_guard lock(mutex);
            ended = false;
            released = false;
        }
        const auto start = std::chrono::steady_clock::now();
        auto pack = std::make_shared<BenchPack>(
            uploader, id, proxies.getProxy(Ipc::HostPort("127.0.0.1", db.port()), "bench", false), [this] {
                std::lock_guard lock(mutex);
                endedAt = std::chrono::steady_clock::now();
                ended = true;
                cv.notify_all();
            });
        pack->start();
        pack.reset();
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(120), [this] { return ended && released; }))
            throw std::runtime_error("the upload did not end");
        return std::chrono::duration<double>(endedAt - start).count();
    }

    double bare()
    {
        const auto start = std::chrono::steady_clock::now();
        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        std::vector<std::shared_ptr<Ipc::DB::GetData>> reads;
        for (const auto& [doc, page] : keys) {
            reads.push_back(std::make_shared<Ipc::DB::GetData>(waiter, doc, page));
            connection->sendCmd(reads.back());
        }
        for (std::size_t i = 0; i < reads.size(); ++i)
            waiter->wait();
        std::ofstream out((folder.path() / "bare.bin").string(), std::ios::binary | std::ios::trunc);
        for (const auto& read : reads)
            out.write(reinterpret_cast<const char*>(read->resp().data()),
                      static_cast<std::streamsize>(read->resp().size()));
        out.close();
        if (!out)
            throw std::runtime_error("the write failed");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void onReleased()
    {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }

    testdb::ScratchDBServer db;
    testfs::TempDir folder;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    bool released = false;
    std::chrono::steady_clock::time_point endedAt;
    VLSvc::Uploader uploader{cfg, proxies,
                             VLSvc::UploaderHooks{.requestSvcStop = {},
                                                  .checkStatusIfNotQueued = [this](const std::string&,
                                                                                   const std::string&) { onReleased(); }}};
    std::unique_ptr<Ipc::SvcProxy> connection;
    std::string id;
    std::vector<std::pair<std::string, std::string>> keys;
};

void BM_PackCopy(benchmark::State& state)
{
    Setup setup;
    bench::AlternatingTimes times{};
    for (auto _ : state)
        times = bench::alternateTimedRounds(kRounds, [&] { return setup.service(); }, [&] { return setup.bare(); });
    state.counters["svc_s_per_copy"] = times.firstPaired();
    state.counters["bare_s_per_copy"] = times.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_PackCopy", BM_PackCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("svc_packcopy", "BM_PackCopy/iterations:1/real_time", "svc_s_per_copy",
                              "bare_s_per_copy", 1.5);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    bench::useScratchDataFolders();
    return bench::main(argc, argv);
}
