// A hostile page for the text layout: 500,000 one-character runs (2,000 rows of 250
// characters, each far enough from its neighbours to be a block of its own) read with
// shadow removal on, with and without one huge glyph (a 76,000-unit font) under them.
// The glyph must not change the cost's order: the layout of the page with it is checked
// to stay within 3 times that of the page without it.
#include "bench/common/BenchCheck.h"

#include "outside/libVLMeta/page/Blocks.h"
#include "outside/libVLMeta/page/Fragments.h"
#include "outside/libVLMeta/page/Lines.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int ROWS = 2000;
constexpr int COLUMNS = 250;
constexpr double EM = 100;            // 1 mm
constexpr double PITCH = 400;         // along the row: far beyond a space
constexpr double ROW_SPACING = 200;   // beyond the block line distance of 1.5 em
constexpr double HUGE_EM = 76000;

std::vector<emf::TextRun> hostileRuns(bool withGlyph)
{
    std::vector<emf::TextRun> runs;
    runs.reserve(static_cast<std::size_t>(ROWS) * COLUMNS + 1);
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            emf::TextRun& run = runs.emplace_back();
            run.emHeight = EM;
            run.chars.push_back(emf::TextChar{static_cast<char32_t>(U'a' + (row + column) % 26),
                                              emf::PointD{column * PITCH, (row + 1) * ROW_SPACING}, EM / 2});
        }
    }
    if (withGlyph) {
        emf::TextRun& run = runs.emplace_back();
        run.emHeight = HUGE_EM;
        run.chars.push_back(emf::TextChar{U'W', emf::PointD{0, (ROWS + 1) * ROW_SPACING}, HUGE_EM / 2});
    }
    return runs;
}

std::size_t layoutOnce(const std::vector<emf::TextRun>& runs)
{
    vlmeta::TextSettings settings;
    settings.detectShadows = true;
    settings.trimFrags = true;
    std::vector<vlmeta::Line> lines = vlmeta::buildLines(vlmeta::makeFragments(runs, settings), settings);
    const std::vector<vlmeta::Block> blocks = vlmeta::buildBlocks(std::move(lines), settings.maxLineDistance);
    benchmark::DoNotOptimize(blocks.data());
    return blocks.size();
}

// Both pages in alternating rounds; the counters are seconds per layout (medians).
void BM_HostilePageLayout(benchmark::State& state)
{
    const std::vector<emf::TextRun> withGlyph = hostileRuns(true);
    const std::vector<emf::TextRun> plain = hostileRuns(false);
    const std::size_t expected = static_cast<std::size_t>(ROWS) * COLUMNS;
    if (layoutOnce(plain) != expected || layoutOnce(withGlyph) < expected) {
        state.SkipWithError("the page did not give a block per character");
        return;
    }
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            5, [&] { layoutOnce(withGlyph); }, [&] { layoutOnce(plain); });
        state.counters["glyph_s"] = times.firstPaired();
        state.counters["plain_s"] = times.secondMedian;
    }
    state.counters["runs"] = static_cast<double>(withGlyph.size());
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_HostilePageLayout", BM_HostilePageLayout)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("vlmeta_hostile_page_layout", "BM_HostilePageLayout/iterations:1/real_time", "glyph_s",
                              "plain_s", 3.0);
    return true;
}();

} // namespace
