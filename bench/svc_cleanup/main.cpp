// bench_svc_cleanup: a run of the database cleanup over one database holding 5,000
// mailings that all stay (one listing, 5,000 record reads, 5,000 model parses for the
// used data ids, one data cleanup over their 5,000 page folders) against the same work
// done directly on the same server: the listing, the 5,000 reads pipelined through one
// connection (Ipc::SvcProxy, the service's transport), the parses with
// CVLJob::GetBinaryIds and one Cleanup with the same used ids. The run also scans the
// configuration for the database, a few small commands. Nothing is erased, so every
// round finds the same state; the two sides run in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/jobs/DBCleanup.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace {

// Also the number of used ids a direct pass must return: seed() gives each mailing one document
// with an id of its own, so 5,000 mailings make 5,000 distinct ids.
constexpr int kMailings = 5000;
constexpr int kRounds = 5;
constexpr const char* kDB = "bench";
// Ties the seeded data together: seed() stores the retention settings under "app/" plus this
// string and sets the same string as each mailing's userCfgId, so both places have to change
// together.
constexpr const char* kOwner = "u=clerk/a=bench";

// The offset keeps the ids distinct and equally long: 0 gives M100000 and 4999 gives M104999.
std::string mailingId(int i) { return "M" + std::to_string(100000 + i); }

// The direct side's replies: the listing, every record read (parsed on the reply
// thread, as the service does) and the end of the data cleanup.
class DirectPass : public Ipc::DB::CmdProcessorDBI {
public:
    // Keeps only a reference, so the connection has to outlive this object. The object itself must
    // be held by a shared_ptr, because run() calls shared_from_this().
    explicit DirectPass(Ipc::SvcProxy& connection) : connection_(connection) {}

    // One pass; the number of used ids it handed to the cleanup.
    std::size_t run()
    {
        // Without this, ids from the previous round would remain and could hide missing ones. No
        // lock is taken because the previous pass waited for its last reply.
        used_.clear();
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = shared_from_this();
        // The full int range leaves no mailing out on account of its status.
        args.minStatus = std::numeric_limits<int>::min();
        args.maxStatus = std::numeric_limits<int>::max();
        auto listing = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
        // The count is set before the command is sent. A reply that arrived first would find left_
        // at 0 and be ignored, and wait() would then run into its timeout.
        expect(1);
        connection_.sendCmd(listing);
        wait();
        // The list is complete once wait() has returned. With an empty list the count is 0 and the
        // next wait() returns at once.
        expect(listing->resp().size());
        for (const Ipc::PackInfo& pack : listing->resp()) {
            const Ipc::PackInfo key(pack.id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
            // Sent without waiting for the reply to the one before; the replies are counted down
            // together by the wait() after the loop.
            connection_.sendCmd(std::make_shared<Ipc::DB::GetPack>(shared_from_this(), key));
        }
        wait();
        expect(1);
        // Reading used_ without the lock is sound here: each record reply adds its ids before it
        // counts its step, and wait() has seen all steps done.
        connection_.sendCmd(std::make_shared<Ipc::DB::Cleanup>(shared_from_this(), used_));
        wait();
        return used_.size();
    }

    using CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetPackInfos&) override { stepDone(); }
    void visit(Ipc::DB::GetPack& cmd) override
    {
        // Parsing stays outside the lock, which covers only the merge into the shared set.
        const CVLJob job(cmd.packData(), cmd.pInf().get(), true);
        {
            // The block ends before stepDone(), which takes the same non-recursive mutex and would
            // otherwise deadlock.
            std::lock_guard lock(mutex_);
            job.GetBinaryIds(used_, CVLJob::ALL);
        }
        stepDone();
    }
    void visit(Ipc::DB::Cleanup& cmd) override
    {
        // Progress messages before the last one do not count, so the pass ends only when the data
        // cleanup does.
        if (Ipc::DB::Cleanup::isLastMsg(cmd.curProgress()))
            stepDone();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        // Wakes run() at once instead of leaving it to the timeout. An empty text is replaced
        // because an empty failure_ means that nothing failed. The text is not reset, so later
        // waits throw as well.
        std::lock_guard lock(mutex_);
        failure_ = text.empty() ? "a command failed" : text;
        cv_.notify_all();
        return false;
    }

private:
    void expect(std::size_t steps)
    {
        std::lock_guard lock(mutex_);
        left_ = steps;
    }
    void stepDone()
    {
        std::lock_guard lock(mutex_);
        // The test for zero keeps an unexpected reply from wrapping the unsigned count round to a
        // huge value.
        if (left_ > 0 && --left_ == 0)
            cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        // The 120 seconds cover the whole step, such as all 5,000 reads, not a single reply. The
        // predicate also handles replies that came in before the wait began.
        if (!cv_.wait_for(lock, std::chrono::seconds(120), [this] { return left_ == 0 || !failure_.empty(); }))
            throw std::runtime_error("the direct pass got no reply");
        if (!failure_.empty())
            throw std::runtime_error("the direct pass failed: " + failure_);
    }

    Ipc::SvcProxy& connection_;
    // Guards left_ and failure_, and used_ while record replies are coming in.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t left_ = 0;
    std::string failure_;
    std::unordered_set<std::string> used_;
};

struct Setup {
    // configFile() uses db and folder, so both must be declared, and thereby constructed, before
    // cfg.
    Setup() : cfg(configFile()), proxies(cfg)
    {
        cleanup = std::make_shared<VLSvc::DBCleanup>(cfg, proxies);
        connection = testdb::dbProxy(db.port(), kDB);
        direct = std::make_shared<DirectPass>(*connection);
        seed();
    }
    ~Setup()
    {
        // The cleanup was given a reference to proxies, so it is stopped, waited for and dropped
        // before the proxies are stopped.
        cleanup->requestStop();
        cleanup->waitStopped();
        cleanup.reset();
        proxies.stop();
    }

    boost::filesystem::path configFile()
    {
        const auto file = folder.path() / "VLService.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Config gets its path.
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << db.port() << "\"}";
        return boost::filesystem::path(file.string());
    }

    // The owner keeps mailings 30 days; every mailing is a day old, with one document and
    // its page data.
    void seed()
    {
        auto cfgDB = testdb::dbProxy(db.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        const std::string app = std::string(R"({"db_name":")") + kDB + R"(","db_host":"127.0.0.1:)" + db.port() +
                                R"(","retention_days":30})";
        if (!ex->run(*cfgDB, std::make_shared<Ipc::DB::SetCfgPart>(ex, std::string("app/") + kOwner,
                                                                  json::strToObject(app.data(), app.size())))
                 .empty())
            throw std::runtime_error("seeding the owner failed");

        // In seconds. One day of age against 30 days of retention keeps the mailings in place for
        // the rounds that follow.
        const std::int64_t dayAgo =
            std::chrono::duration_cast<std::chrono::seconds>(svc::Clock::systemNow().time_since_epoch()).count() -
            86400;
        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        for (int i = 0; i < kMailings; ++i) {
            CVLJob job;
            job.id = mailingId(i);
            job.folder = "submit";
            job.status = 50;
            job.userCfgId = kOwner;
            job.submitTime = dayAgo;
            job.timeStamp = dayAgo;
            auto doc = std::make_shared<CVLDocument>("Letters");
            // The page data below is stored under this same id, for example DM100000, which is how
            // the cleanup can match a data folder to the mailing using it.
            doc->id = "D" + job.id;
            job.addLettersDoc(doc);
            connection->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, job.fullPackInf(), job.serialize()));
            const std::string page(2048, static_cast<char>('a' + i % 26));
            connection->sendCmd(
                std::make_shared<Ipc::DB::SetData>(waiter, doc->id, "P1", SharedMemBuffer::copyOf(page.data(), page.size())));
        }
        // Two commands went out per mailing, so 10,000 replies are awaited before the first round
        // can start.
        for (int i = 0; i < 2 * kMailings; ++i)
            waiter->wait();
    }

    void runByService()
    {
        std::promise<std::string> answer;
        // The run answers through the callback. If it does so before get_future() is called, the
        // promise keeps the text and the future is ready at once.
        cleanup->start([&answer](const std::string& text) { answer.set_value(text); });
        auto result = answer.get_future();
        if (result.wait_for(std::chrono::seconds(300)) != std::future_status::ready)
            throw std::runtime_error("the cleanup run did not end");
        const std::string text = result.get();
        if (!text.empty())
            throw std::runtime_error("the cleanup run failed: " + text);
    }

    void runDirectly()
    {
        // used_ is a set, so this compares distinct ids. A pass that read or parsed less than the
        // whole database would otherwise look fast.
        if (direct->run() != static_cast<std::size_t>(kMailings))
            throw std::runtime_error("the direct pass found too few used ids");
    }

    testdb::ScratchDBServer db;
    testfs::TempDir folder;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
    std::shared_ptr<VLSvc::DBCleanup> cleanup;
    std::unique_ptr<Ipc::SvcProxy> connection;
    std::shared_ptr<DirectPass> direct;
};

void BM_CleanupRun(benchmark::State& state)
{
    // Built once outside the rounds, so starting the server and seeding are not part of either
    // side's time.
    Setup setup;
    for (auto _ : state) {
        const bench::AlternatingTimes times =
            bench::alternateRounds(kRounds, [&setup] { setup.runByService(); }, [&setup] { setup.runDirectly(); });
        // The counter names must equal those passed to addCounterSlowdown below.
        state.counters["svc_s_per_run"] = times.firstPaired();
        state.counters["bare_s_per_run"] = times.secondMedian;
    }
}

// Initialising this constant registers the benchmark and its limit before main() runs.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_CleanupRun", BM_CleanupRun)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The name has to be spelled as the library builds it: Iterations(1) appends "/iterations:1"
    // and UseRealTime() appends "/real_time". With a limit of 1.3, a direct pass of 2.0 s allows
    // the service 2.6 s.
    bench::addCounterSlowdown("svc_cleanup", "BM_CleanupRun/iterations:1/real_time", "svc_s_per_run",
                              "bare_s_per_run", 1.3);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    bench::useScratchDataFolders();
    return bench::main(argc, argv);
}
