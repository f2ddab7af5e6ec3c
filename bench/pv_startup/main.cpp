// The start-up procedure's cost over the conversation it needs: 300 runs of
// InitCfgProc (App part request, reply handled on the GUI thread, node taken, database
// connection pointed at, completion callback) against 300 App-part round trips of a
// plain processor on a raw Ipc::SvcProxy to the same stand-in, in alternating rounds of
// the same run. The stand-in serves from one CPU and the program's threads run on another
// (see CpuPlacement.h): when the machine's cross-CPU wake-ups are slow, the reply's hop
// from the I/O thread to the GUI thread, left to the scheduler, crossed CPUs and the
// figure read 2.2-2.4; placed, 1.1-1.3 in the same stretch.
#include "bench/common/BareSvcProc.h"
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "bench/common/GuiPump.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/CfgApp.h"
#include "preview/app/startup/InitCfgProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/svcstub/SvcFixtureStub.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

constexpr int kRunsPerRound = 300;
constexpr int kRounds = 21;
const char* const kFixture = R"({"nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0, "db_name": "ann"}}}})";

void BM_StartUp(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    const auto svc = [&] {
        const auto onServerCpu = cpus.serverSide();
        return vltest::SvcFixtureStub(kFixture);
    }();
    const boost::filesystem::path file = Proxies::cfgFilePath();
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream(file.string()) << R"({"vlsvc_host": ")" << svc.address() << R"("})";
    CVLPreviewApp app;
    Proxies::inst().init("u=ann/o=sales/a=acme", "ann");

    Ipc::SvcProxy raw(Ipc::HostPort("127.0.0.1", std::to_string(svc.port())), Ipc::Timeouts());
    auto bare = std::make_shared<bench::BareSvcProc<Ipc::GetAppCfg>>();
    const auto appRequest = [&] {
        return std::make_shared<Ipc::GetAppCfg>(bare, Cfg::Id("u=ann/o=sales/a=acme"), Ipc::Inherited::Include);
    };
    bool completed = false;
    bench::GuiPump pump;
    const auto startUp = [&] {
        completed = false;
        InitCfgProc::create([&] { completed = true; })->start();
        pump.until(completed, "the start-up procedure did not complete within 10 s");
    };
    // Both connections are made before either side is timed.
    startUp();
    raw.sendCmd(appRequest());
    bare->turn.wait();

    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < kRunsPerRound; ++i)
                    startUp();
            },
            [&] {
                for (int i = 0; i < kRunsPerRound; ++i) {
                    raw.sendCmd(appRequest());
                    bare->turn.wait();
                }
            });
    if (!g_cfgApp)
        state.SkipWithError("no configuration was established");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
    g_cfgApp.reset();
    Proxies::inst().reset(false);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_StartUp", BM_StartUp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_initcfg_start_to_completion", "BM_StartUp/iterations:1/real_time", "ours_s",
                              "bare_s", 1.5);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_pv_startup"); }
