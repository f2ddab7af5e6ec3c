// What the all-mailings document adds to reading a folder: 10,000 drafts loaded through
// CAllPacksMFCDoc::loadFolder (GetPacksProc's chain, GUI dispatch, the pump between
// batches and mergePackInfos into a list that a view is told about) against the same
// GetPackInfos chain of batches of 99 sent by a bare processor on a raw connection to the
// same database server, in alternating rounds. The server serves from one CPU and this
// program's threads run on another. And the merge of one batch of 99 into
// 100,000 listed summaries against std::stable_sort of the 100,000 by time.
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/common/GuiPump.h"
#include "preview/mailings/AllPacksWindowI.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackFolders.h"
#include "preview/qtmfc/AppBase.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Json.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vldemo/SeedMailings.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

// Two benchmarks are registered while statics are initialized, and main then hands over to the
// shared runner. Each one passes a pair of callables to bench::alternateTimedRounds, and each
// callable returns its own elapsed seconds, so resetting, copying and building input can stay
// outside the measured span. The folder benchmark seeds a server, connects both sides to it, runs
// each side once untimed and then measures. The merge benchmark keeps one document that grows with
// every round. Both check the resulting lists afterwards and report an error when summaries are
// missing.
constexpr std::size_t kDrafts = 10000;
constexpr int kRounds = 9;
constexpr std::size_t kListed = 100000;
// Serves as the maxCount of each bare listing and as the size of a merged batch. Full batches
// cover 101 * 99 = 9,999 of the drafts, so the bare chain needs a 102nd listing for the last one.
constexpr std::size_t kBatch = 99;
constexpr int kMergeRounds = 15;
const char* const kDb = "ann";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A list view that only counts what it is told.
class CountingWindow : public AllPacksWindowI {
public:
    int getCurrFolder() const override { return FOLDER_DRAFTS; }
    int rowsPerPage() const override { return 20; }
    // Only the added set counts; the other sets are ignored. The sum runs over all calls, so
    // whoever compares it with one load has to zero it first.
    void addItems(const PackInfoSet& added, const PackInfoSet&, const PackInfoSet&, bool) override
    {
        shown += added.size();
    }
    QWidget* frameWidget() const override { return nullptr; }
    std::size_t shown = 0;
};

// Receives the replies to the SavePack commands of seedDrafts. Successes and failures both count
// as answered, since the wait there is for the end of the traffic; a draft that was not stored
// shows up later as a load of the wrong size.
class Counter : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { ++answered; }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        ++answered;
        return true;
    }
    // Atomic because seedDrafts polls it while replies may be counted on another thread.
    std::atomic<std::size_t> answered{0};
};

// Drafts of 400 distinct times, 25 of each, sent back to back.
void seedDrafts(Ipc::SvcProxy& db)
{
    vldemo::MailingSpec spec;
    spec.title = "Letters";
    spec.folder = "draft";
    spec.status = 102;
    auto counter = std::make_shared<Counter>();
    for (std::size_t i = 0; i < kDrafts; ++i) {
        // Draft 0, 400, 800 and so on share a time, so equal times are spread over the sending
        // order. With 25 drafts per time, a batch of 99 in time order ends inside a group (3 * 25
        // + 24), which makes the chain deal with a time split over two batches.
        spec.time = 1700000000 + static_cast<std::int64_t>(i % 400);
        const vldemo::BuiltMailing built = vldemo::buildMailing(spec, "u=ann");
        db.sendCmd(std::make_shared<Ipc::DB::SavePack>(counter, built.job->fullPackInf(), built.job->serialize()));
    }
    // Running out of time is not reported here: the function just returns, and the size checks of
    // the loads catch the missing drafts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (counter->answered < kDrafts && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The bare chain: each next listing starts at the last summary's time and skips the
// ones of that time already read.
std::size_t bareLoad(Ipc::SvcProxy& raw)
{
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    const std::string folder = "draft";
    std::vector<Ipc::PackInfo> all;
    std::int64_t start = 0;
    std::unordered_set<std::string> skip;
    for (;;) {
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = waiter;
        // Passed by address, so the string is declared outside the loop and outlives every
        // request.
        args.folder = &folder;
        args.maxCount = kBatch;
        args.startTime = start;
        // Copied rather than moved: when the next batch ends at the same time, the ids collected
        // so far are still needed.
        args.skipIds = skip;
        args.minStatus = CAllPacksMFCDoc::MIN_STATUS;
        args.maxStatus = CAllPacksMFCDoc::STATUS_LIMIT;
        auto list = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
        raw.sendCmd(list);
        // The response may be taken only after this wait. One waiter is enough for the whole chain
        // because a listing is sent only when the previous one has been answered.
        waiter->wait();
        std::vector<Ipc::PackInfo> batch = list->moveResp();
        // The test for an empty batch also protects the call of back() below.
        if (!list->more() || batch.empty()) {
            std::move(batch.begin(), batch.end(), std::back_inserter(all));
            break;
        }
        const std::int64_t last = batch.back().time;
        // The first batch ends with 24 drafts of the fourth time, whose ids go into skip. The next
        // listing starts at that time, reads its one remaining draft and 98 later ones, and ends
        // at a new time, so the old ids can go. Had the time stayed the same, clearing would make
        // the next listing return those drafts again.
        if (last != start)
            skip.clear();
        for (const Ipc::PackInfo& info : batch)
            if (info.time == last)
                skip.insert(info.id);
        start = last;
        // Has to follow the reading of the last time and the ids, because moving takes the
        // contents out of the batch.
        std::move(batch.begin(), batch.end(), std::back_inserter(all));
    }
    return all.size();
}

void BM_LoadFolder(benchmark::State& state)
{
    // The database server on a CPU of its own, everything of this program on another
    // (see CpuPlacement.h).
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    qtmfc::AppBase app;
    // The server-side scope lasts only for the launch inside the lambda; after it this thread goes
    // on under the client-side scope taken above.
    std::unique_ptr<testdb::ScratchDBServer> started = [&] {
        const auto onServerCpu = cpus.serverSide();
        return std::make_unique<testdb::ScratchDBServer>();
    }();
    testdb::ScratchDBServer& server = *started;
    if (!server.process().listening()) {
        state.SkipWithError("the database server did not start");
        return;
    }
    {
        // A connection just for seeding, closed at the end of this block before the measured ones
        // are made.
        const auto seedConnection = testdb::dbProxy(server.port(), kDb);
        seedDrafts(*seedConnection);
    }
    Proxies::inst().init("", "ann");
    // The document is given no proxy of its own, so the shared Proxies instance must be connected
    // before loadFolder. The literal ends inside the open db_host string: the port is appended,
    // then the closing quote and brace.
    Proxies::inst().setDBConnection(
        Cfg::App(json::strToObject(R"({"m": 0, "db_host": "127.0.0.1:)" + server.port() + "\"}"), false), kDb);
    auto raw = testdb::dbProxy(server.port(), kDb);
    CountingWindow window;
    auto doc = std::make_unique<CAllPacksMFCDoc>();
    doc->setWindow(&window);

    // Gathers the outcome of the warm-up and of every round, so one incomplete load spoils the
    // whole result.
    bool complete = true;
    const auto ours = [&] {
        // Clears the previous round's list and count before the clock starts; otherwise the size
        // checks would see leftovers.
        doc->reset();
        window.shown = 0;
        const auto start = std::chrono::steady_clock::now();
        doc->loadFolder(FOLDER_DRAFTS, false, false);
        // loadFolder returns before the list is complete, and the batches come in through this
        // thread's events, so the load ends only if they are pumped here.
        while (doc->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        const double took = seconds(start);
        // Checks the document's list and what the window was told separately: a summary listed but
        // not announced, or announced twice, fails as well.
        complete = complete && doc->items().size() == kDrafts && window.shown == kDrafts;
        return took;
    };
    const auto bare = [&] {
        const auto start = std::chrono::steady_clock::now();
        complete = complete && bareLoad(*raw) == kDrafts;
        return seconds(start);
    };
    // Both connections are made before either side is timed.
    ours();
    bare();
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateTimedRounds(kRounds, ours, bare);
    if (!complete)
        state.SkipWithError("a load did not read every draft once");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
    // The document goes before the connections it loads through, and all of them go before the
    // server, which is a local destroyed when the function returns.
    doc.reset();
    raw.reset();
    Proxies::inst().reset(false);
    Proxies::inst().waitRetired(std::chrono::seconds(10));
}

// Only the id and the time differ between summaries; a distinct n gives a distinct id.
Ipc::PackInfo summary(std::size_t n, std::int64_t time)
{
    return Ipc::PackInfo("M" + std::to_string(n), "draft", 102, 1, 1, 1, time, 0, 0, "Letters", "", Ipc::UseInfos{},
                         "u=ann");
}

// The document is not reset between rounds: 15 merges of 99 take it from 100,000 to 101,485
// entries, a growth small enough to leave the comparison with sorting 100,000 fair.
void BM_MergeBatch(benchmark::State& state)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> times(1600000000, 1700000000);
    std::vector<Ipc::PackInfo> listed;
    for (std::size_t i = 0; i < kListed; ++i)
        listed.push_back(summary(i, times(random)));
    CountingWindow window;
    CAllPacksMFCDoc doc;
    doc.setWindow(&window);
    // Must come before the loop below, which moves the summaries out of listed.
    doc.mergePackInfos(listed);
    std::vector<std::shared_ptr<Ipc::PackInfo>> unsorted;
    for (Ipc::PackInfo& info : listed)
        unsorted.push_back(std::make_shared<Ipc::PackInfo>(std::move(info)));

    // Both the number of the next new id and the expected list size. M0 to M99999 are taken, so
    // the first batch gets M100000 to M100098 and leaves next at 100,099.
    std::size_t next = kListed;
    bool sorted = true;
    const auto ours = [&] {
        std::vector<Ipc::PackInfo> batch;
        for (std::size_t i = 0; i < kBatch; ++i)
            batch.push_back(summary(next++, times(random)));
        const auto start = std::chrono::steady_clock::now();
        doc.mergePackInfos(std::move(batch));
        return seconds(start);
    };
    const auto sort = [&] {
        // Each round sorts a fresh copy of the pointers, made before the clock starts; sorting the
        // same vector again would measure sorted input.
        std::vector<std::shared_ptr<Ipc::PackInfo>> items = unsorted;
        const auto start = std::chrono::steady_clock::now();
        // Newest first, the order that the check below also demands of the document.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->time > b->time; });
        const double took = seconds(start);
        benchmark::DoNotOptimize(items.data());
        return took;
    };
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateTimedRounds(kMergeRounds, ours, sort);
    sorted = std::is_sorted(doc.items().begin(), doc.items().end(),
                            [](const auto& a, const auto& b) { return a->time > b->time; });
    // A size below next would mean that a new summary was dropped or merged into an existing one.
    if (!sorted || doc.items().size() != next)
        state.SkipWithError("the merged list lost its order or a summary");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["sort_s"] = m.secondMedian;
}

// The initializer runs before main, so the benchmarks are known when the runner starts. The names
// given to addCounterSlowdown must repeat the suffixes that Iterations(1) and UseRealTime() add to
// the registered name, or the counters are not found.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_LoadFolder", BM_LoadFolder)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MergeBatch", BM_MergeBatch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_allpacks_load_10000", "BM_LoadFolder/iterations:1/real_time", "ours_s", "bare_s", 1.5);
    bench::addCounterSlowdown("pv_allpacks_merge_99_into_100000", "BM_MergeBatch/iterations:1/real_time", "ours_s",
                              "sort_s", 0.25);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_pv_allpacks"); }
