// What the registration dialog adds to the conversation it needs: 300 Register round
// trips sent through the program's service connection, answered to
// CDlgRegistrationInfo::RegProc and visited on the GUI thread, against 300 Register
// round trips of a plain processor on a raw Ipc::SvcProxy to the same stand-in, visited
// on the connection's I/O thread, in alternating rounds of the same run. The stand-in
// serves from one CPU and the program's threads run on another (see CpuPlacement.h).
#include "bench/common/BareSvcProc.h"
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "bench/common/GuiPump.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>

namespace {

constexpr int kRunsPerRound = 300;
constexpr int kRounds = 21;
const char* const kNode = "u=ann/o=sales/a=acme";

std::shared_ptr<Ipc::Register> registerRequest(std::shared_ptr<Ipc::CmdProcessorI> processor)
{
    return std::make_shared<Ipc::Register>(std::move(processor), "REG-7731", Ipc::Register::USER, std::string(),
                                           "ann@sales.example", Cfg::Id(kNode));
}

// The dialog's own processor, detached from any dialog (so a reply opens no message
// box), that notes each reply it was handed on the GUI thread.
class CountingRegProc : public CDlgRegistrationInfo::RegProc {
public:
    CountingRegProc() : RegProc(nullptr) {}
    void visit(Ipc::Register& cmd) override
    {
        RegProc::visit(cmd);
        accepted = accepted && cmd.respOK();
        answered = true;
    }
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        RegProc::onGuiError(std::move(cmd), error);
        accepted = false;
        answered = true;
        return false;
    }
    bool answered = false;
    bool accepted = true;
};

void BM_Register(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    auto svc = [&] {
        const auto onServerCpu = cpus.serverSide();
        return std::make_unique<vltest::ScriptedSvc>();
    }();
    json::Object accepted;
    accepted["ok"] = true;
    svc->script(Ipc::Register::TAG, vltest::ScriptedSvc::Answer::reply(accepted));
    const boost::filesystem::path file = Proxies::cfgFilePath();
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream(file.string()) << R"({"vlsvc_host": ")" << svc->address() << R"("})";
    CVLPreviewApp app;
    Proxies::inst().init(kNode, "ann");

    Ipc::SvcProxy raw(Ipc::HostPort("127.0.0.1", std::to_string(svc->port())), Ipc::Timeouts());
    auto bare = std::make_shared<bench::BareSvcProc<Ipc::Register>>();
    auto proc = std::make_shared<CountingRegProc>();
    bench::GuiPump pump;
    const auto viaDialogProc = [&] {
        proc->answered = false;
        Proxies::inst().vlSvcProxy().sendCmd(registerRequest(proc));
        pump.until(proc->answered, "no registration reply reached the GUI thread within 10 s");
    };
    // Both connections are made before either side is timed.
    viaDialogProc();
    raw.sendCmd(registerRequest(bare));
    bare->turn.wait();

    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < kRunsPerRound; ++i)
                    viaDialogProc();
            },
            [&] {
                for (int i = 0; i < kRunsPerRound; ++i) {
                    raw.sendCmd(registerRequest(bare));
                    bare->turn.wait();
                }
            });
    if (!proc->accepted)
        state.SkipWithError("a registration was not accepted");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
    Proxies::inst().reset(false);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_Register", BM_Register)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_register_user_round_trip", "BM_Register/iterations:1/real_time", "ours_s", "bare_s",
                              1.30);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_pv_register"); }
