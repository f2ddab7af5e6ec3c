// What the all-mailings list costs beyond the rows it shows. A first batch of 10,000
// mailings handed to the list in its window (shown offscreen): the model filled, the
// default sort, the visible rows measured, the columns sized and one paint, against the
// same rows built without widgets (pointers stable-sorted by time, the texts of one page
// of rows formatted). And 99 new mailings placed into 100,000 rows sorted under one key
// against a full std::stable_sort of the 100,000 pointers.
#include "bench/common/BenchCheck.h"
#include "bench/common/GuiPump.h"
#include "preview/mailings/CAllPacksFrame.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/mailings/list/PackListCells.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/qtmfc/AppBase.h"

#include "outside/libVLDB/PackInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>

namespace {

// Measures the list's addItems twice: filling it with a whole batch, and slipping a few rows into
// a long sorted one. Summaries makes and owns the records, the sets and the model work with
// pointers to them, and ListWindow builds the document, frame and view that receive them. In both
// benchmarks the records are declared before the window and so outlive it. Preparation and checks
// sit outside the timed stretch, and a failed check in any round marks the whole result as an
// error.
constexpr std::size_t kFirstBatch = 10000;
constexpr std::size_t kListed = 100000;
constexpr std::size_t kNew = 99;
constexpr int kRounds = 15;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Ipc::PackInfo summary(std::size_t n, std::int64_t time)
{
    // The number goes into both the id and the title, so records differ even when two share a
    // time: n = 5 gives M5 and Letters 5.
    return Ipc::PackInfo("M" + std::to_string(n), "draft", 102, 1, 1, 3, time, 0, 0, "Letters " + std::to_string(n),
                         "", Ipc::UseInfos{}, "u=ann/o=sales/a=demo");
}

// Summaries of random print times, numbered in the order they are made.
struct Summaries {
    // A fixed seed makes the same times come up on every run with the same standard library.
    explicit Summaries(unsigned seed) : random(seed) {}
    const Ipc::PackInfo* add()
    {
        // The size is read before the push, so the first record is number 0.
        infos.push_back(summary(infos.size(), times(random)));
        return &infos.back();
    }
    PackInfoSet addMany(std::size_t count)
    {
        PackInfoSet made;
        for (std::size_t i = 0; i < count; ++i)
            made.insert(add());
        return made;
    }
    std::mt19937 random;
    std::uniform_int_distribution<std::int64_t> times{1600000000, 1700000000};
    // A deque, because push_back leaves references to its existing elements valid; in a vector,
    // growth would leave the pointers handed out by add() dangling.
    std::deque<Ipc::PackInfo> infos;
};

// The window on a document that loads nothing: the list shows what the bench hands it.
struct ListWindow {
    ListWindow()
    {
        frame.resize(1200, 800);
        auto* wrapper = new PcksCtrlViewWrap(doc);
        // The wrapper is created before the frame takes it, and list() is read only after the
        // initial update.
        wrapper->create();
        frame.setView(wrapper);
        wrapper->onInitialUpdate();
        view = wrapper->list();
        frame.show();
        // Matches the folder text "draft" that summary() gives its records.
        frame.setCurrFolder(FOLDER_DRAFTS);
        // Handles the events that showing the window queued, so they do not fall into the first
        // timed stretch.
        QCoreApplication::processEvents();
    }
    // Declared before the frame, so it is destroyed after it.
    CAllPacksMFCDoc doc;
    CAllPacksFrame frame;
    CAllPacksView* view = nullptr;
};

void BM_FirstBatch(benchmark::State& state)
{
    qtmfc::AppBase app;
    Summaries summaries(11);
    const PackInfoSet batch = summaries.addMany(kFirstBatch);
    ListWindow window;
    // One row more than the view reports. If that were 30, the bare side would format 31 rows of 5
    // columns, 155 texts.
    const int page = window.view->rowsPerPage() + 1;

    bool complete = true;
    const auto ours = [&] {
        // Comes before the clock starts, so its cost stays out of the figure. The same batch is
        // handed over in every round and must leave exactly 10,000 rows.
        window.doc.updateAllViews(nullptr);
        const auto start = std::chrono::steady_clock::now();
        window.view->addItems(batch, {}, {}, true);
        // repaint() paints before it returns, whereas update() would only queue a paint that the
        // clock would miss.
        window.view->repaint();
        const double took = seconds(start);
        complete = complete && window.view->model().rowCount() == static_cast<int>(kFirstBatch);
        return took;
    };
    const auto bare = [&] {
        const auto start = std::chrono::steady_clock::now();
        // Here copying the pointers out of the set is part of the timed work, unlike in
        // BM_PlaceNew.
        std::vector<const Ipc::PackInfo*> rows(batch.begin(), batch.end());
        // Newest first; rows with equal times keep the order they had in the set.
        std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->time > b->time; });
        std::vector<QString> texts;
        for (int r = 0; r < page; ++r)
            for (int column : {0, 2, 3, 4, 8})
                texts.push_back(packCellText(rows[static_cast<std::size_t>(r)], column, FOLDER_DRAFTS));
        const double took = seconds(start);
        benchmark::DoNotOptimize(texts.data());
        return took;
    };
    // One run of each side with its time thrown away, so that first-use costs do not land in a
    // measured round.
    ours();
    bare();
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateTimedRounds(kRounds, ours, bare);
    if (!complete)
        state.SkipWithError("the list did not show every mailing");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

void BM_PlaceNew(benchmark::State& state)
{
    qtmfc::AppBase app;
    Summaries summaries(7);
    const PackInfoSet listed = summaries.addMany(kListed);
    // Kept untouched as the input of every sort round.
    std::vector<const Ipc::PackInfo*> unsorted(listed.begin(), listed.end());
    ListWindow window;
    window.view->addItems(listed, {}, {}, true);

    bool sorted = true;
    const auto ours = [&] {
        // Made before the clock starts. Records pile up by 99 a call, since taking rows out of the
        // list does not remove them from summaries.
        const PackInfoSet fresh = summaries.addMany(kNew);
        const auto start = std::chrono::steady_clock::now();
        window.view->addItems(fresh, {}, {}, false);
        const double took = seconds(start);
        const PackRows& rows = window.view->model().rows();
        // Looked at while the new rows are still listed: 100,099 rows are expected. Equal times
        // pass, because the comparison is strict.
        sorted = sorted && rows.size() == kListed + kNew &&
                 std::is_sorted(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->time > b->time; });
        // Back to 100,000 rows for the next round, untimed.
        window.view->addItems({}, {}, fresh, false);
        return took;
    };
    const auto sort = [&] {
        // Copied afresh and untimed; sorting the previous result again would be sorting input
        // already in order.
        std::vector<const Ipc::PackInfo*> rows = unsorted;
        const auto start = std::chrono::steady_clock::now();
        std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->time > b->time; });
        const double took = seconds(start);
        benchmark::DoNotOptimize(rows.data());
        return took;
    };
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateTimedRounds(kRounds, ours, sort);
    if (!sorted)
        state.SkipWithError("the list lost its order or a row");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["sort_s"] = m.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_FirstBatch", BM_FirstBatch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlaceNew", BM_PlaceNew)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_packlist_first_batch_10000", "BM_FirstBatch/iterations:1/real_time", "ours_s",
                              "bare_s", 5.0);
    // A factor below 1 asks for a gain: if the full sort takes 20 ms, it corresponds to 5 ms for
    // placing the 99 rows.
    bench::addCounterSlowdown("pv_packlist_place_99_into_100000", "BM_PlaceNew/iterations:1/real_time", "ours_s",
                              "sort_s", 0.25);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_pv_packlist"); }
