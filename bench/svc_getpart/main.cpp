// bench_svc_getpart: a client's GetPart(App) of the user u=z/o=y/a=x (its own part and
// those of its unit, its account and the global root) answered by the service in this
// process, against the same request answered by a bare command server whose handler reads
// the same four keys with four GetCfgPart pipelined through one database connection to the
// same database server: the service's threads and connections without its part code. One
// client measures latency, eight clients throughput; the two servers run in alternating
// rounds.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "service/core/ProcessMemory.h"
#include "service/core/Svc.h"
#include "service/core/tests/SvcHarness.h"
#include "servicelib/cfg/App.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/ScriptedStub.h"
#include "tools/vldemo/SvcCall.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Both run() and measure() use this count, so the counters stay right when it changes: one client
// makes 200 requests a run, eight clients make 1600.
constexpr int kRequestsPerClient = 200;
constexpr int kRounds = 5;
const char* const kUser = "u=z/o=y/a=x";

// The handler of the bare server finds its parts by these keys, so they have to match the literal
// keys that seed() writes.
std::string keyOf(const Cfg::Id& id) { return CfgPartKey(Cfg::App::PART_NAME, id).str(); }

// Members are destroyed in reverse order of declaration: the bare server goes before the database
// connection its handler uses, and the database server goes last. Keep that order when adding a
// member.
struct Setup {
    Setup()
    {
        // The parts are stored before the service starts, so its first read already finds them.
        seed();
        const boost::filesystem::path file((folder.path() / "VLService.json").string());
        svctest::writeSvcConfig(file, db.port(), svcPort);
        service = std::make_unique<svctest::RunningSvc>(std::make_unique<VLSvc::Svc>(svctest::testOptions(file)));
        // Waiting here keeps the start of the service out of the rounds and turns a failed start
        // into a clear error instead of a refused first request.
        if (!service->waitListening(svcPort))
            throw std::runtime_error("the service does not listen");
        dbConnection = testdb::dbProxy(db.port(), Ipc::DB::CFG_DB_NAME);
        // The first callback makes the command object for a received tag and the second one
        // answers it. Since the first makes nothing but GetAppCfg and returns null for other tags,
        // the cast in the second is valid.
        baseline = std::make_unique<vltest::ScriptedStub>(
            [](std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> processor) -> std::shared_ptr<Ipc::CmdI> {
                if (tag != Ipc::GetAppCfg::TAG)
                    return nullptr;
                return std::make_shared<Ipc::GetAppCfg>(std::move(processor));
            },
            [this](Ipc::CmdI& cmd) { return readKeys(static_cast<Ipc::GetAppCfg&>(cmd)); });
    }

    void seed()
    {
        auto proxy = testdb::dbProxy(db.port(), Ipc::DB::CFG_DB_NAME);
        const std::pair<const char*, const char*> parts[] = {
            {"app/", R"({"notes":"root"})"},
            {"app/a=x", R"({"db_name":"acct","retention_days":5})"},
            {"app/o=y/a=x", R"({"db_name":"unit","ou_env_var":"OU"})"},
            {"app/u=z/o=y/a=x", R"({"descr":"Zed"})"},
        };
        // Each write has its own exchange and is finished before the next begins. run() returns an
        // empty text on success, so any other text stops the setup.
        for (const auto& [key, value] : parts) {
            auto ex = std::make_shared<testdb::DBExchange>();
            const std::string text = value;
            if (!ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, key, json::strToObject(text.data(), text.size())))
                     .empty())
                throw std::runtime_error("seeding failed");
        }
    }

    // The bare server's handler: four reads in flight at once, then the part as stored.
    vltest::ScriptedStub::Action readKeys(Ipc::GetAppCfg& cmd)
    {
        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        // The commands are kept because each holds its own reply. They stay in the order of
        // allIds(), and the code below takes the first as the node's own part.
        std::vector<std::shared_ptr<Ipc::DB::GetCfgPart>> reads;
        for (const Cfg::Id& id : cmd.ids().front().allIds()) {
            reads.push_back(std::make_shared<Ipc::DB::GetCfgPart>(waiter, keyOf(id)));
            dbConnection->sendCmd(reads.back());
        }
        // One wait for each command sent. Waiting inside the loop above would turn the four
        // overlapping reads into four round trips in a row.
        for (std::size_t i = 0; i < reads.size(); ++i)
            waiter->wait();
        // Only the node's own part goes into the answer; the other replies are awaited for their
        // cost and then dropped. A reply that is not an object becomes an empty object.
        const json::Value own = reads.front()->resp();
        cmd.setResp({cmd.ids().front()}, own.isObject() ? own.asObject() : json::Object());
        return vltest::ScriptedStub::Action::Answer;
    }

    // `clients` clients, each sending its requests one after the other on its own connection.
    static void run(std::uint16_t port, int clients)
    {
        // Shared by the client threads below, which hold references to both, so they must outlive
        // the joins.
        std::mutex mutex;
        std::string failure;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([port, &mutex, &failure] {
                // Each thread opens its own connection inside the run, so thread start and
                // connecting weigh on both servers alike.
                auto proxy = svctest::svcProxy(port);
                auto call = std::make_shared<vldemo::SvcCall>();
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    auto cmd = std::make_shared<Ipc::GetAppCfg>(call, Cfg::Id(kUser, false), Ipc::Inherited::Include);
                    std::string outcome = call->run(*proxy, cmd);
                    // The reply is looked at only after a call without error. An answer with no
                    // node, or with more than one, also counts as a failure, so a server cannot
                    // look fast by answering nothing.
                    if (outcome.empty() && cmd->ids().size() != 1)
                        outcome = "an answer without the node";
                    if (!outcome.empty()) {
                        // Several clients may fail at once. The text of the last one to get the
                        // lock is kept, and each failed client stops while the others go on.
                        std::lock_guard lock(mutex);
                        failure = "a request to port " + std::to_string(port) + " failed: " + outcome;
                        return;
                    }
                }
            });
        // After the joins no thread can write the failure text, so it is read without the lock.
        // Throwing before them would destroy joinable threads, which ends the process.
        for (auto& t : threads)
            t.join();
        if (!failure.empty())
            throw std::runtime_error(failure);
    }

    testdb::ScratchDBServer db;
    testfs::TempDir folder;
    // Chosen before the constructor's body runs, which writes it to the configuration and then
    // waits on it.
    const std::uint16_t svcPort = testnet::freeTcpPort();
    std::unique_ptr<svctest::RunningSvc> service;
    std::unique_ptr<Ipc::SvcProxy> dbConnection;
    std::unique_ptr<vltest::ScriptedStub> baseline;
};

void measure(benchmark::State& state, int clients)
{
    Setup setup;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds, [&] { Setup::run(setup.svcPort, clients); }, [&] { Setup::run(setup.baseline->port(), clients); });
    // Turns the time of a whole run into figures per request: with eight clients, a run of 0.8 s
    // over 1600 requests gives 0.0005 s per request and 2000 requests per second.
    const double requests = double(kRequestsPerClient) * clients;
    state.counters["svc_s_per_request"] = m.firstPaired() / requests;
    state.counters["bare_s_per_request"] = m.secondMedian / requests;
    state.counters["svc_requests_per_s"] = requests / m.firstPaired();
    state.counters["bare_requests_per_s"] = requests / m.secondMedian;
}

void BM_GetPartOneClient(benchmark::State& state) { measure(state, 1); }
void BM_GetPartEightClients(benchmark::State& state) { measure(state, 8); }

// Initialising this constant registers the benchmarks before main() starts, so they are known when
// bench::main() runs.
const bool registered = [] {
    // One iteration is enough because the rounds inside measure() do the repeating. Iterations(1)
    // and UseRealTime() also add the "/iterations:1/real_time" suffix to the names, which the
    // checks below must spell exactly.
    for (auto [name, fn] : {std::pair{"BM_GetPartOneClient", &BM_GetPartOneClient},
                            std::pair{"BM_GetPartEightClients", &BM_GetPartEightClients}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    // Compares seconds, where less is better: 3 ms from the service against 2 ms from the bare
    // server is a slowdown of 1.5, right at the limit.
    bench::addCounterSlowdown("svc_getpart_latency", "BM_GetPartOneClient/iterations:1/real_time",
                              "svc_s_per_request", "bare_s_per_request", 1.5);
    // Compares rates, where more is better: 1200 requests per second against 2000 is a ratio of
    // 0.6.
    bench::addCounterRatio("svc_getpart_throughput", "BM_GetPartEightClients/iterations:1/real_time",
                           "svc_requests_per_s", "bare_requests_per_s", 0.6);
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
