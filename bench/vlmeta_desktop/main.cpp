// What the desktop procedures add over bare processors, both on one connection to the
// database server program on 127.0.0.1: exporting 20 mailings of 50 pages each
// (ExportPackProc against a bare container writer that reads the same pages), and a
// quick search over 10,000 summaries (JobInfSearchProc against the bare chain of
// listings that walks the same folder in the same batches). The server program runs on
// one CPU and the client's threads on another (see CpuPlacement.h): a batch of the walk
// is a round trip of a few milliseconds, whose wake-ups otherwise cross CPUs in some
// runs and not in others.
#include "bench/common/BenchCheck.h"
#include "bench/common/BenchMailings.h"
#include "bench/common/CpuPlacement.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/procs/ExportPackProc.h"
#include "outside/libVLMeta/procs/JobInfSearchProc.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "servicelib/container/PageSaverI.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

constexpr int kMailings = 20;
constexpr int kPagesPerMailing = 50;
constexpr int kSummaries = 10000;
// Given to both the search and the bare listing, so that they ask for batches of the same size.
constexpr std::int64_t kBatch = 500;
constexpr int kRounds = 5;
// A walk takes tens of milliseconds: more rounds keep one slow round from moving the median.
constexpr int kSearchRounds = 11;

// A signal waited for with a bound.
class Done {
public:
    void set()
    {
        // The flag keeps a signal that comes before wait() from being lost. Notifying under the
        // lock holds the waiter back until notify_one has returned, so the waiter cannot go on to
        // destroy cv_ during the call.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        cv_.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }))
            throw std::runtime_error("no end within 60 s");
        // Cleared so that the same object can be waited for again.
        done_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

std::shared_ptr<CVLJob> mailing(int n) { return bench::benchMailing(n, kPagesPerMailing); }

SharedMemBuffer page(int seed) { return bench::benchPage(seed); }

class OurExport : public ExportPackProc {
public:
    using ExportPackProc::ExportPackProc;
    void done() override
    {
        // The base class ends its work first: the benchmark reads outputFinalished() as soon as it
        // is woken.
        ExportPackProc::done();
        ended.set();
    }
    Done ended;
};

// The same copy written with nothing but the container writer and a reply processor.
class BareExport : public Ipc::DB::CmdProcessorDBI, public PackWrapper {
public:
    // The base is initialised before job_, so job->id is read while job still holds the mailing.
    // The proxy is kept by reference and has to outlive the export.
    BareExport(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, const std::string& path)
        : PackWrapper(path, Export, job->id), proxy_(proxy), job_(std::move(job))
    {
    }
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override
    {
        // The callback is handed to the base before the request goes out, so that it is in place
        // when the reply reaches callPgFunc. shared_from_this() needs the object to be owned by a
        // shared_ptr, as it is in BM_ExportMailings.
        PageLoaderI::requestPageData(docId, pageId, std::move(func));
        proxy_.sendCmd(std::make_shared<Ipc::DB::GetData>(shared_from_this(), docId, pageId));
    }
    void visit(Ipc::DB::GetData& cmd) override
    {
        callPgFunc(cmd.docId(), cmd.dataName(),
                   SharedMemBuffer::copyOf(cmd.resp().data(), static_cast<std::size_t>(cmd.resp().size())));
    }
    void done() override
    {
        // Signalled last, so that writing the end of the file counts in the measured time.
        finalizeOutput(job_->serialize());
        ended.set();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        throw std::runtime_error(text);
    }
    Done ended;

private:
    Ipc::SvcProxy& proxy_;
    std::shared_ptr<CVLJob> job_;
};

class OurSearch : public CVLJobSearch::JobInfSearchProc {
public:
    using JobInfSearchProc::JobInfSearchProc;
    // A plain count, read by the benchmark after ended.wait(): the mutex in Done makes the
    // additions made before set() visible to it.
    std::size_t found = 0;
    Done ended;

protected:
    void onFound(std::vector<Ipc::PackInfo> infos) override { found += infos.size(); }
    void searchEnded() override { ended.set(); }
};

// Lists the folder batch by batch, continuing after the last summary's time.
class BareListing : public Ipc::DB::CmdProcessorDBI {
public:
    explicit BareListing(Ipc::SvcProxy& proxy) : proxy_(proxy) {}
    // Kept apart from the constructor because send() calls shared_from_this(), which works only
    // once a shared_ptr owns the object.
    void start() { send(0, {}); }
    // Each reply sends the next request, so one batch is under way at a time. The next listing
    // starts at the last time seen, not after it, because a batch may end among summaries of equal
    // time; those already seen are named in skip. With three summaries to a second, a batch that
    // ends on the second of them skips two ids and still gets the third.
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        const std::vector<Ipc::PackInfo>& listed = cmd.resp();
        listedCount += listed.size();
        // The test for an empty listing also protects listed.back() below.
        if (!cmd.more() || listed.empty()) {
            ended.set();
            return;
        }
        const std::int64_t last = listed.back().time;
        std::unordered_set<std::string> skip;
        // When the time has not moved on, the earlier ids are still needed. With 1,200 summaries
        // of one time, the first batch skips 500 ids, the second 1,000, and the third lists the
        // remaining 200. Once the time moves on, the old ids lie before the new start and are
        // dropped.
        if (last == cmd.startTime())
            skip = cmd.skipIds();
        // Walks back from the end and stops at the first other time, which relies on the listing
        // being ordered by time.
        for (auto it = listed.rbegin(); it != listed.rend() && it->time == last; ++it)
            skip.insert(it->id);
        send(last, std::move(skip));
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        throw std::runtime_error(text);
    }
    std::size_t listedCount = 0;
    Done ended;

private:
    void send(std::int64_t start, std::unordered_set<std::string> skip)
    {
        // Static because the arguments take its address: the string has to outlive this call. It
        // is the folder BM_QuickSearch files its summaries in.
        static const std::string folder = "draft";
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = shared_from_this();
        args.folder = &folder;
        args.maxCount = kBatch;
        args.startTime = start;
        args.skipIds = std::move(skip);
        // The range takes in 102, which BM_QuickSearch sets on its job.
        args.minStatus = -4;
        args.maxStatus = 122;
        proxy_.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
    }
    Ipc::SvcProxy& proxy_;
};

// The order of the members matters. cpus comes before the scope made from it, and destruction runs
// backwards: the proxy goes before the server, and the server before the folder it keeps its data
// in.
struct Setup {
    bench::CpuPlacement cpus;
    bench::CpuPlacement::Scope onClientCpu = cpus.clientSide();
    testfs::TempDir data;
    testfs::TempDir files;
    std::optional<testdb::DBServerProcess> server;
    std::unique_ptr<Ipc::SvcProxy> proxy;
    std::shared_ptr<testdb::DBExchange> exchange = std::make_shared<testdb::DBExchange>();
    std::vector<std::shared_ptr<CVLJob>> jobs;

    Setup()
    {
        // The configuration has to be in the folder before the server starts on it, which is why
        // server is an optional filled in later.
        testdb::DBServerProcess::writeConfig(data.path());
        {
            // This scope covers only the start of the server. It ends at the brace, so the proxy
            // is made after it.
            const auto onServerCpu = cpus.serverSide();
            server.emplace(data.path());
        }
        if (!server->listening())
            throw std::runtime_error("the database server did not start");
        proxy = testdb::dbProxy(server->port(), "bench");
    }
    // An empty outcome means success; other text is thrown, so a store that was only partly filled
    // is never measured.
    void run(std::shared_ptr<Ipc::CmdI> cmd)
    {
        const std::string outcome = exchange->run(*proxy, std::move(cmd));
        if (!outcome.empty())
            throw std::runtime_error(outcome);
    }
};

void BM_ExportMailings(benchmark::State& state)
{
    Setup s;
    for (int n = 0; n < kMailings; ++n) {
        auto job = mailing(n);
        s.run(std::make_shared<Ipc::DB::SavePack>(s.exchange, job->fullPackInf(), job->serialize()));
        // Seeds do not repeat across mailings: page 3 of mailing 2 gets 203, and p stays below 50.
        int p = 0;
        for (const auto& pg : job->doc(0)->getSection(0)->pages)
            s.run(std::make_shared<Ipc::DB::SetData>(s.exchange, job->id, pg->name(), page(n * 100 + p++)));
        s.jobs.push_back(std::move(job));
    }
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (const auto& job : s.jobs) {
                    // Each mailing is written to the same path, as in the bare export, so both
                    // sides do the same file work.
                    auto proc = std::make_shared<OurExport>(*s.proxy, job, (s.files.path() / "ours.vlm").string());
                    proc->start();
                    proc->ended.wait();
                    // An export that ended early would otherwise pass for a fast one.
                    if (!proc->outputFinalished())
                        throw std::runtime_error(proc->errorText());
                }
            },
            [&] {
                for (const auto& job : s.jobs) {
                    auto proc = std::make_shared<BareExport>(*s.proxy, job, (s.files.path() / "bare.vlm").string());
                    // The same object serves in both roles of the copy, since it requests the
                    // pages and also writes them.
                    job->copyPages(*proc, *proc);
                    proc->ended.wait();
                }
            });
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

void BM_QuickSearch(benchmark::State& state)
{
    Setup s;
    // One job is saved again and again under a new id, which makes 10,000 separate summaries.
    auto job = mailing(0);
    job->setStatusFolderCfgId(102, "draft", false);
    for (int n = 0; n < kSummaries; ++n) {
        job->id = "SUMMARY" + std::to_string(n);
        job->title = "Mailing " + std::to_string(n);
        // Three summaries share each second: n = 0, 1 and 2 get 1700000000, n = 3 gets 1700000001.
        // Batches of 500 therefore end inside a group of equal times, and the walk has to handle
        // that.
        job->timeStamp = 1700000000 + n / 3;
        s.run(std::make_shared<Ipc::DB::SavePack>(s.exchange, job->fullPackInf(), job->serialize()));
    }
    auto criteria = std::make_shared<CVLJobSearch>();
    criteria->addFolderId("draft");
    criteria->setStrAttr(CVLJobSearch::TITLE, "7", true);
    bench::AlternatingTimes m{};
    std::size_t found = 0, listed = 0;
    for (auto _ : state)
        m = bench::alternateRounds(
            kSearchRounds,
            [&] {
                auto proc = std::make_shared<OurSearch>(*s.proxy);
                proc->startSearch(criteria, kBatch);
                proc->ended.wait();
                found = proc->found;
            },
            [&] {
                auto proc = std::make_shared<BareListing>(*s.proxy);
                proc->start();
                proc->ended.wait();
                listed = proc->listedCount;
            });
    // The bare walk has to count exactly 10,000, so a summary missed or listed twice shows up.
    // Both counts are those of the last round.
    if (listed != static_cast<std::size_t>(kSummaries) || found == 0)
        state.SkipWithError("the walks did not see every summary");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ExportMailings", BM_ExportMailings)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_QuickSearch", BM_QuickSearch)->Iterations(1)->UseRealTime();
    // The library adds "/iterations:1/real_time" to the name because of Iterations(1) and
    // UseRealTime(), so the suffix has to change with those calls.
    bench::addCounterSlowdown("vlmeta_export_20x50_pages", "BM_ExportMailings/iterations:1/real_time", "ours_s", "bare_s", 1.3);
    bench::addCounterSlowdown("vlmeta_quick_search_10000", "BM_QuickSearch/iterations:1/real_time", "ours_s", "bare_s", 1.3);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
