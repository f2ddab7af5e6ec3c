// bench_svc_dbproxies: a conversation of the service (take a handle to the configuration
// database, one GetCfgPart, release) through the connection cache, against the same
// conversation on a fresh connection each time (connect, Connect, GetCfgPart, close), on
// one database server; the two run in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/CmdDBBase.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "service/core/Config.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

namespace {

constexpr int kCyclesPerRound = 1000;
constexpr int kRounds = 5;

struct Setup {
    Setup()
    {
        // The file is written and closed within the next statement, before Config is given its
        // path.
        const auto file = folder.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << server.port() << "\"}";
        cfg = std::make_unique<VLSvc::Config>(boost::filesystem::path(file.string()));
        proxies = std::make_unique<VLSvc::DBProxies>(*cfg);
    }

    void viaCache()
    {
        VLSvc::DBProxies::HProxy handle = proxies->openCfgDB();
        // Both sides read the same part, so they differ in how the connection is obtained and not
        // in the request.
        handle.sendCmd(std::make_shared<Ipc::DB::GetCfgPart>(waiter, "bench"));
        waiter->wait();
        // The handle is given back only after the reply is in, which completes one conversation
        // before the next begins.
        handle.release();
    }

    void freshConnection()
    {
        // The lambda captures this local copy of the shared_ptr, so it owns a share of the
        // processor and does not depend on the Setup object.
        auto connectProc = connectProc_;
        // A new proxy in each call makes connecting part of the measured cycle, and its
        // destruction at the end of the scope is measured too.
        Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", server.port()), cfg->dbConnTimeouts, [connectProc] {
            return std::make_shared<Ipc::DB::Connect>(connectProc, Ipc::DB::CFG_DB_NAME, Ipc::DB::Connect::CREATE);
        });
        proxy.sendCmd(std::make_shared<Ipc::DB::GetCfgPart>(waiter, "bench"));
        waiter->wait();
    }

    testdb::ScratchDBServer server;
    testfs::TempDir folder;
    // Declared before proxies, which is built from *cfg, so that it is destroyed after it.
    std::unique_ptr<VLSvc::Config> cfg;
    std::unique_ptr<VLSvc::DBProxies> proxies;
    // One waiter serves both sides, since each conversation waits for its reply before another
    // request is sent.
    std::shared_ptr<bench::DBReplyWaiter> waiter = std::make_shared<bench::DBReplyWaiter>();
    std::shared_ptr<VLSvc::DBCmdProc> connectProc_ = std::make_shared<VLSvc::DBCmdProc>();
};

void BM_ConfigConversation(benchmark::State& state)
{
    Setup setup;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < kCyclesPerRound; ++i)
                    setup.viaCache();
            },
            [&] {
                for (int i = 0; i < kCyclesPerRound; ++i)
                    setup.freshConnection();
            });
    // Times become rates here: 1,000 cycles in 0.05 s give 20,000 per second. A higher figure is
    // therefore better, unlike a slowdown.
    state.counters["cached_cycles_per_s"] = kCyclesPerRound / m.firstPaired();
    state.counters["fresh_cycles_per_s"] = kCyclesPerRound / m.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ConfigConversation", BM_ConfigConversation)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The cached rate is divided by the fresh one and held against 3.0; 20,000 against 5,000
    // cycles per second would give 4. The benchmark name must include the suffixes added by
    // Iterations(1) and UseRealTime().
    bench::addCounterRatio("svc_dbproxies_reuse", "BM_ConfigConversation/iterations:1/real_time",
                           "cached_cycles_per_s", "fresh_cycles_per_s", 3.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
