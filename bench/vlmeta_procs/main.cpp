// What the procedure base adds to a database round trip (its outstanding count and
// failure bookkeeping) over a bare processor, both on one connection to a server on
// 127.0.0.1 that answers every GetPackInfos with the same ten summaries.
#include "bench/common/BenchCheck.h"
#include "bench/common/Turn.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "shared/ipc/PingPong.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/SvcStub.h"
#include "shared/ipc/WireFormat.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

// Runs request and reply in strict turn. Each listing command carries the processor that gets its
// reply, travels over the one shared proxy to the stub, is answered by Server::dispatch, and comes
// back to that processor's visit, which releases the loop waiting on its Turn. The two sides
// differ in the sending and in the visit: one goes through the procedure base, the other straight
// to the proxy. The benchmark and its limit are registered during static initialisation, before
// main runs.
constexpr int kTripsPerRound = 200;
constexpr int kRounds = 10; // 2,000 trips a side

// Answers Connect and GetPackInfos.
class Server : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override
    {
        // A Connect fails this cast and goes back as it came, through the same onRespReady call.
        if (auto* list = dynamic_cast<Ipc::DB::GetPackInfos*>(cmd.get())) {
            std::vector<Ipc::PackInfo> infos;
            for (int i = 0; i < 10; ++i)
                infos.emplace_back("PACK" + std::to_string(i), 100, "new", "Mailing " + std::to_string(i),
                                   1700000000 + i);
            list->setResp(std::move(infos), false);
        }
        stub.load()->onRespReady(cmd);
    }
    // Set after construction, because the stub's command factory already needs the server. It must
    // be set before stub.start(), as dispatch uses it without a null check.
    std::atomic<Ipc::SvcStub*> stub{nullptr};
};

class BareProc : public Ipc::DB::CmdProcessorDBI {
public:
    void visit(Ipc::DB::GetPackInfos&) override { turn.done(); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        throw std::runtime_error(text);
    }
    bench::Turn turn;
};

class OurProc : public PacksAndInfsProc {
public:
    using PacksAndInfsProc::PacksAndInfsProc;
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        // The base handles the reply before done() releases the waiting loop, so its work falls
        // inside the timed trip.
        PacksAndInfsProc::visit(cmd);
        turn.done();
    }
    bench::Turn turn;
};

std::shared_ptr<Ipc::DB::GetPackInfos> listing(std::shared_ptr<Ipc::CmdProcessorI> processor)
{
    // Static because the arguments take only its address, which must not point into a finished
    // call.
    static const std::string folder = "new";
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = std::move(processor);
    args.folder = &folder;
    return std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
}

void BM_GetPackInfosRoundTrip(benchmark::State& state)
{
    auto server = std::make_shared<Server>();
    Ipc::SvcStub stub(
        0, true,
        [server](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
            switch (tag) {
            case Ipc::wire::PING_TAG: return std::make_shared<Ipc::PingPong>();
            case Ipc::DB::Connect::TAG: return std::make_shared<Ipc::DB::Connect>(server);
            case Ipc::DB::GetPackInfos::TAG: return std::make_shared<Ipc::DB::GetPackInfos>(server);
            default: return nullptr;
            }
        },
        600);
    server->stub = &stub;
    stub.start();
    {
        // The inner scope destroys the proxy and the local processor handles before the stub is
        // told to stop.
        Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", std::to_string(stub.port())), Ipc::Timeouts(), [] {
            return std::make_shared<Ipc::DB::Connect>(std::make_shared<Ipc::DB::CmdProcessorDBI>(), "bench",
                                                      Ipc::DB::Connect::CREATE);
        });
        auto ours = std::make_shared<OurProc>(proxy);
        auto bare = std::make_shared<BareProc>();
        // The connection is made before either side is timed.
        proxy.sendCmd(listing(bare));
        bare->turn.wait();

        bench::AlternatingTimes m{};
        for (auto _ : state)
            m = bench::alternateRounds(
                kRounds,
                [&] {
                    for (int i = 0; i < kTripsPerRound; ++i) {
                        // The procedure is both sender and reply processor, so both halves of the
                        // trip pass through its base.
                        ours->sendCmd(listing(ours));
                        ours->turn.wait();
                    }
                },
                [&] {
                    for (int i = 0; i < kTripsPerRound; ++i) {
                        proxy.sendCmd(listing(bare));
                        bare->turn.wait();
                    }
                });
        // Each trip has been waited for by now, so any other count means that sends and replies
        // were not booked in pairs.
        if (ours->outstanding() != 0)
            state.SkipWithError("the procedure's count did not return to 0");
        // Converts seconds per round to a rate: a round of 0.05 s gives 200 / 0.05 = 4,000 trips
        // per second. With the bare side at 4,000, the limit below asks for about 3,478 here.
        state.counters["ours_trips_per_s"] = kTripsPerRound / m.firstPaired();
        state.counters["bare_trips_per_s"] = kTripsPerRound / m.secondMedian;
    }
    stub.signalStop();
    stub.waitToFinish();
}

const bool registered = [] {
    // Iterations(1) and UseRealTime() add the "/iterations:1/real_time" suffix to the reported
    // name, so changing either means changing the name given to addCounterRatio.
    benchmark::RegisterBenchmark("BM_GetPackInfosRoundTrip", BM_GetPackInfosRoundTrip)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // At most 15 % slower than the bare processor: speed ratio at least 1 / 1.15.
    bench::addCounterRatio("packsandinfs_getpackinfos_round_trip", "BM_GetPackInfosRoundTrip/iterations:1/real_time",
                           "ours_trips_per_s", "bare_trips_per_s", 1.0 / 1.15);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
