// bench_svc_autoproc: 20 captured mailings of 10 pages (5 letters of 2 pages) sent to the
// service in this process with ProcessPack and finished as drafts (the mailing read under
// a processing lock, the owner's App part read, attachments looked up, the fields
// extracted from every page, the result stored), against the same 20 mailings processed
// directly one at a time through one connection (GetPack, PageExtractProc, SavePack).
// Extraction dominates both sides. The rounds alternate; before each round every mailing
// is stored again as captured (not timed). A round takes a tenth of a second, so the
// median of many keeps one slow round from deciding the figure.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "outside/libVLMeta/procs/PageExtractProc.h"
#include "service/core/ProcessMemory.h"
#include "service/core/Svc.h"
#include "service/jobs/AutoProcessor.h"
#include "service/core/tests/SvcHarness.h"
#include "service/jobs/tests/AutoWorld.h"
#include "servicelib/commands/MailingCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tools/vldemo/SvcCall.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kMailings = 20;
constexpr std::size_t kLetters = 5;
constexpr std::size_t kPagesPerLetter = 2;
constexpr int kRounds = 15;
const std::string kDb = "bench";

// The library's extraction, reporting its end.
class Extraction : public PageExtractProc {
public:
    using PageExtractProc::PageExtractProc;
    std::future<std::string> result() { return done_.get_future(); }

protected:
    void finalize() override
    {
        if (!firstFinalize())
            return;
        PageExtractProc::finalize();
        done_.set_value(renderState() >= FAILED ? "rendering failed" : errorText());
    }

private:
    std::promise<std::string> done_;
};

struct Setup {
    Setup()
    {
        world.seedSvcRecord();
        for (int i = 0; i < kMailings; ++i) {
            autotest::Captured captured{kLetters, kPagesPerLetter};
            captured.preset.processModeClient = 0x01;  // extracted by the service, kept as a draft
            ids.push_back(world.store(kDb, captured));
            originals.push_back(world.mailing(kDb, ids.back()));
        }
        connection = testdb::dbProxy(world.server.port(), kDb);
        const boost::filesystem::path file((world.dir.path() / "VLService.json").string());
        svctest::writeSvcConfig(file, world.server.port(), svcPort);
        service = std::make_unique<svctest::RunningSvc>(std::make_unique<VLSvc::Svc>(svctest::testOptions(file)));
        if (!service->waitServing(svcPort))
            throw std::runtime_error("the service does not serve");
    }

    // Every mailing back to its captured state.
    void reset()
    {
        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        for (const auto& job : originals)
            connection->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, job->fullPackInf(), job->serialize()));
        for (std::size_t i = 0; i < originals.size(); ++i)
            waiter->wait();
    }

    std::size_t drafts()
    {
        auto ex = std::make_shared<testdb::DBExchange>();
        static const std::string folder = "draft";
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = ex;
        args.folder = &folder;
        args.minStatus = 102;
        args.maxStatus = 103;
        auto cmd = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
        if (!ex->run(*connection, cmd).empty())
            throw std::runtime_error("listing the drafts failed");
        return cmd->resp().size();
    }

    void throughService()
    {
        auto proxy = svctest::svcProxy(svcPort);
        for (const std::string& id : ids) {
            auto call = std::make_shared<vldemo::SvcCall>();
            if (!call->run(*proxy, std::make_shared<Ipc::ProcessPack>(call, world.address(), kDb, id)).empty())
                throw std::runtime_error("ProcessPack failed");
        }
        // The processor's queue is watched in this process, so the wait adds no load to the
        // database server; the stored drafts confirm the end.
        VLSvc::AutoProcessor* processor = service->svc().autoProcessor();
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (processor->queued() != 0 || drafts() != ids.size()) {
            if (std::chrono::steady_clock::now() > limit)
                throw std::runtime_error("the service did not finish the mailings");
            std::this_thread::sleep_for(1ms);
        }
    }

    void directly()
    {
        for (const std::string& id : ids) {
            auto waiter = std::make_shared<bench::DBReplyWaiter>();
            auto get = std::make_shared<Ipc::DB::GetPack>(
                waiter, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID));
            connection->sendCmd(get);
            waiter->wait();
            auto job = std::make_shared<CVLJob>(get->packData(), get->pInf().get(), false);
            auto extraction = std::make_shared<Extraction>(*connection, job);
            auto result = extraction->result();
            extraction->start();
            if (result.wait_for(60s) != std::future_status::ready || !result.get().empty())
                throw std::runtime_error("the extraction failed");
            job->setStatusFolderCfgId(102, "draft", false);
            connection->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, job->fullPackInf(), job->serialize()));
            waiter->wait();
        }
        if (drafts() != ids.size())
            throw std::runtime_error("the mailings were not stored as drafts");
    }

    autotest::AutoWorld world;
    std::vector<std::string> ids;
    std::vector<std::shared_ptr<CVLJob>> originals;
    std::unique_ptr<Ipc::SvcProxy> connection;
    const std::uint16_t svcPort = testnet::freeTcpPort();
    std::unique_ptr<svctest::RunningSvc> service;
};

void BM_AutoProcess(benchmark::State& state)
{
    Setup setup;
    // Each side is timed from its first request to its last stored draft; the reset before
    // it is left out.
    auto timed = [&setup](void (Setup::*side)()) {
        return [&setup, side] {
            setup.reset();
            const auto start = std::chrono::steady_clock::now();
            (setup.*side)();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    };
    bench::AlternatingTimes times{};
    for (auto _ : state)
        times = bench::alternateTimedRounds(kRounds, timed(&Setup::throughService), timed(&Setup::directly));
    state.counters["svc_s_per_round"] = times.firstPaired();
    state.counters["direct_s_per_round"] = times.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_AutoProcess", BM_AutoProcess)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("svc_autoproc", "BM_AutoProcess/iterations:1/real_time", "svc_s_per_round",
                              "direct_s_per_round", 1.3);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // The service runs in this process, which is set up as the service's own; the direct
    // side shares the setting.
    VLSvc::keepFreedMemoryForReuse();
    bench::useScratchDataFolders();
    return bench::main(argc, argv);
}
