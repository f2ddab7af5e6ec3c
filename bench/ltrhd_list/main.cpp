// The letterhead list showing 10,000 letterhead records as a listing reply brings them
// (sorted newest first, merged with the chosen letterheads, shown, columns fitted, first
// paint, offscreen) against the same row texts built and sorted without widgets. Both
// sides run in alternating rounds of the same run.
#include "bench/common/BenchCheck.h"
#include "outside/libVLDB/PackInfo.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"
#include "preview/wizard/attach/LtrhdRows.h"
#include "preview/wizard/attach/ReceivedText.h"

#include <QApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The final check compares both sides with this count, so the generator and the check cannot drift
// apart.
constexpr int kRecords = 10000;
constexpr int kRounds = 11;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// QApplication keeps references to argc and argv for its whole life, so they are static like the
// instance itself. The first call builds it, and that must happen before any widget is made.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_ltrhd_list";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

std::vector<Ipc::PackInfo> records()
{
    // The fixed seed gives the same titles and times on each run, so runs can be compared. The
    // times come in no order, which leaves the sort real work.
    std::mt19937 random(11);
    std::vector<Ipc::PackInfo> out;
    out.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        out.emplace_back("LH" + std::to_string(i), 105L, "letterhead", "Letterhead " + std::to_string(random() % 100000),
                         static_cast<std::int64_t>(1262304000 + random() % 300000000));
    return out;
}

void newestFirst(std::vector<Ipc::PackInfo>& rows)
{
    // Equal times keep the order in which they were listed. Both sides call this inside their
    // timed part, so the sort weighs on both alike.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Ipc::PackInfo& a, const Ipc::PackInfo& b) { return a.time > b.time; });
}

void BM_LtrhdListFill(benchmark::State& state)
{
    app();
    const std::vector<Ipc::PackInfo> listed = records();
    CSelectLtrhdsListCtrl list;
    list.resize(900, 400);
    list.show();
    std::size_t bareRows = 0;
    bench::AlternatingTimes m{};
    for (auto _ : state) {
        m = bench::alternateTimedRounds(
            kRounds,
            [&] {
                // The copy is made before the clock starts. It is needed each round because the
                // sort reorders the rows and the merge consumes them.
                std::vector<Ipc::PackInfo> copy = listed;
                const auto start = std::chrono::steady_clock::now();
                newestFirst(copy);
                // The same list takes the same ids in all 11 rounds, and the check below still
                // expects 10,000 rows, not 110,000. Merging a known id must therefore not add a
                // row.
                list.mergeRows(std::move(copy));
                // repaint() paints before it returns. update() would only queue an event, and no
                // event loop runs here to deliver it within the timing.
                list.viewport()->repaint();
                return seconds(start);
            },
            [&] {
                std::vector<Ipc::PackInfo> copy = listed;
                const auto start = std::chrono::steady_clock::now();
                newestFirst(copy);
                std::vector<QStringList> texts;
                texts.reserve(copy.size());
                for (const Ipc::PackInfo& r : copy) {
                    const Cfg::LetterheadInf options = LtrhdRows::newRowOptions(r.id);
                    QStringList row{fromUtf8(r.title), complement::receivedText(r.time)};
                    for (int c = LtrhdRows::ALL_PAGES; c < LtrhdRows::COLUMN_COUNT; ++c)
                        row << LtrhdRows::optionText(options, c);
                    texts.push_back(std::move(row));
                }
                bareRows = texts.size();
                return seconds(start);
            });
    }
    // A side that built too few or too many rows would give a meaningless time, so the benchmark
    // is marked as failed.
    if (list.model()->rowCount() != kRecords || bareRows != static_cast<std::size_t>(kRecords))
        state.SkipWithError("a list was not filled");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

// This initializer runs before main, so the platform is set before app() builds the QApplication.
// The last argument 0 keeps a platform the caller has already set.
const bool registered = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::RegisterBenchmark("BM_LtrhdListFill", BM_LtrhdListFill)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The library appends "/iterations:1" and "/real_time" to the registered name because of the
    // settings above. Changing those settings means changing this string too.
    bench::addCounterSlowdown("pv_ltrhd_list_fill_10000", "BM_LtrhdListFill/iterations:1/real_time", "ours_s",
                              "bare_s", 5.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
