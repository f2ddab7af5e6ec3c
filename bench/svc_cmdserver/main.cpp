// bench_svc_cmdserver: SvcRegistered round trips through the service's command server
// (VLSvc running in this process against a database server), against a bare command
// server (vltest::ScriptedStub: the same transport and worker threads) that answers the
// same JSON. 1 and 8 clients, each on its own connection and thread, one request in
// flight per client; the two servers take turns in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "service/core/ProcessMemory.h"
#include "service/core/Svc.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/ScriptedStub.h"
#include "tools/vldemo/SvcCall.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kTripsPerRound = 4000;
constexpr int kRounds = 5;

// The service on a thread of its own, from initSvc to the end of svcMain.
class ServiceRun {
public:
    ServiceRun()
    {
        const auto file = folder_.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << db_.port() << R"(","IpcPort":)" << port
                            << R"(,"DisableDiscovery":true})";
        VLSvc::Svc::Options options;
        options.configFile = boost::filesystem::path(file.string());
        svc_ = std::make_unique<VLSvc::Svc>(options);
        if (!svc_->initSvc())
            throw std::runtime_error("the service did not initialise");
        thread_ = std::thread([this] { svc_->svcMain(); });
        for (int i = 0; i < 1000 && !testnet::accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ServiceRun()
    {
        svc_->requestStop(false);
        thread_.join();
    }

    const std::uint16_t port = testnet::freeTcpPort();

private:
    testdb::ScratchDBServer db_;
    testfs::TempDir folder_;
    std::unique_ptr<VLSvc::Svc> svc_;
    std::thread thread_;
};

// The bare server: makes the same command and answers what the service answers when
// not enrolled.
vltest::ScriptedStub bareServer()
{
    return vltest::ScriptedStub(
        [](std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> processor) -> std::shared_ptr<Ipc::CmdI> {
            if (tag != Ipc::SvcRegistered::TAG)
                return nullptr;
            return std::make_shared<Ipc::SvcRegistered>(std::move(processor));
        },
        [](Ipc::CmdI& cmd) {
            static_cast<Ipc::SvcRegistered&>(cmd).setResp(false);
            return vltest::ScriptedStub::Action::Answer;
        });
}

// Clients with a connection each to one server.
class Clients {
public:
    Clients(std::uint16_t port, int count)
    {
        for (int i = 0; i < count; ++i) {
            proxies_.push_back(std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", std::to_string(port)),
                                                               Ipc::Timeouts()));
            calls_.push_back(std::make_shared<vldemo::SvcCall>());
        }
        run(1);  // every connection is open before the rounds
    }

    // trips round trips in all, shared out between the clients running at once.
    void run(int trips)
    {
        std::vector<std::thread> threads;
        std::atomic<bool> failed{false};
        const int each = std::max(1, trips / static_cast<int>(proxies_.size()));
        for (std::size_t i = 0; i < proxies_.size(); ++i)
            threads.emplace_back([this, i, each, &failed] {
                for (int n = 0; n < each && !failed; ++n) {
                    auto cmd = std::make_shared<Ipc::SvcRegistered>(calls_[i]);
                    if (!calls_[i]->run(*proxies_[i], cmd).empty())
                        failed = true;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        if (failed)
            throw std::runtime_error("a round trip failed");
    }

private:
    std::vector<std::unique_ptr<Ipc::SvcProxy>> proxies_;
    std::vector<std::shared_ptr<vldemo::SvcCall>> calls_;
};

void BM_SvcRegistered(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    ServiceRun service;
    auto bare = bareServer();
    Clients viaService(service.port, clients);
    Clients viaBare(bare.port(), clients);
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds, [&] { viaService.run(kTripsPerRound); }, [&] { viaBare.run(kTripsPerRound); });
    state.counters["service_trips_per_s"] = kTripsPerRound / m.firstPaired();
    state.counters["bare_trips_per_s"] = kTripsPerRound / m.secondMedian;
}

const bool registered = [] {
    for (const int clients : {1, 8}) {
        benchmark::RegisterBenchmark("BM_SvcRegistered", BM_SvcRegistered)
            ->Arg(clients)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        bench::addCounterRatio("svc_cmdserver_" + std::to_string(clients) + "client",
                               "BM_SvcRegistered/" + std::to_string(clients) + "/iterations:1/real_time",
                               "service_trips_per_s", "bare_trips_per_s", 0.7);
    }
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // The service runs in this process, which is set up as the service's own.
    VLSvc::keepFreedMemoryForReuse();
    bench::useScratchDataFolders();
    return bench::main(argc, argv);
}
