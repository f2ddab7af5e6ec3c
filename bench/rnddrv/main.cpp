// The render driver's page writer against libuemf building the same records (its setters,
// then emf_append), in alternating rounds (the median of the rounds' own ratios):
//   rectangles_vs_libuemf  10,000 RECTANGLE records per page   slowdown <= 1.0
//   polydraw16_vs_libuemf  10,000 POLYDRAW16 of 8 points        slowdown <= 1.0
//   brushes_vs_libuemf     10,000 brush creations and selects   slowdown <= 1.0
#include "EmfDC.h"

#include "bench/common/BenchCheck.h"
#include "printer/rnddll/tests/A4Caps.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <uemf.h>
}

#include <functional>
#include <stdexcept>

namespace {

// Rounds of about 10 ms a side: at 3 ms, one interruption decided a round, and the
// figure moved by half from run to run.
constexpr int kRounds = 21;
constexpr int kRecords = 10000;
constexpr int kPagesPerRound = 30;

// One page of libuemf records: each record made by its setter and appended (and freed). The
// tracker opens the file it would write at the end: nothing is written to it.
void uemfPage(const std::function<void(EMFTRACK*)>& records)
{
    EMFTRACK* et = nullptr;
    if (emf_start("/dev/null", 1000000, 250000, &et) != 0)
        throw std::runtime_error("emf_start failed");
    const U_RECTL bounds{0, 0, 4961, 7016}, frame{0, 0, 21000, 29700};
    const U_SIZEL device{4961, 7016}, mm{210, 297};
    char* header = U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, device, mm, 0);
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(header), et, U_REC_FREE);
    records(et);
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(U_EMREOF_set(0, nullptr, et)), et, U_REC_FREE);
    benchmark::DoNotOptimize(et->used);
    emf_free(&et);
}

void append(EMFTRACK* et, char* record) { emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), et, U_REC_FREE); }

// One page of our writer; the writer is reused from page to page as in the driver.
void ourPage(rnd::EmfDC& dc, const std::function<void(rnd::EmfDC&)>& records)
{
    dc.resetPage();
    dc.setPageSizes(rndtest::a4At600Dpi());
    records(dc);
    benchmark::DoNotOptimize(dc.endPage().size());
}

void run(benchmark::State& state, const std::function<void(rnd::EmfDC&)>& ours,
         const std::function<void(EMFTRACK*)>& theirs)
{
    rnd::EmfDC dc;
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                for (int p = 0; p < kPagesPerRound; ++p)
                    ourPage(dc, ours);
            },
            [&] {
                for (int p = 0; p < kPagesPerRound; ++p)
                    uemfPage(theirs);
            });
        state.counters["ours_s"] = times.firstPaired();
        state.counters["base_s"] = times.secondMedian;
    }
}

void BM_Rectangles(benchmark::State& state)
{
    run(
        state,
        [](rnd::EmfDC& dc) {
            for (int i = 0; i < kRecords; ++i)
                dc.rectangle({i % 4000, i % 6000, i % 4000 + 50, i % 6000 + 30});
        },
        [](EMFTRACK* et) {
            for (int i = 0; i < kRecords; ++i)
                append(et, U_EMRRECTANGLE_set(U_RECTL{i % 4000, i % 6000, i % 4000 + 50, i % 6000 + 30}));
        });
}

void BM_PolyDraw16(benchmark::State& state)
{
    rnd::Point16 points[8];
    U_POINT16 upoints[8];
    const std::uint8_t types[8] = {6, 2, 2, 2, 4, 4, 4, 3};
    for (int k = 0; k < 8; ++k) {
        points[k] = {static_cast<std::int16_t>(100 + 37 * k), static_cast<std::int16_t>(200 + (k % 3) * 50)};
        upoints[k] = {points[k].x, points[k].y};
    }
    const RECTL bounds{100, 200, 400, 300};
    run(
        state,
        [&](rnd::EmfDC& dc) {
            for (int i = 0; i < kRecords; ++i)
                dc.polyDraw16(bounds, points, types);
        },
        [&](EMFTRACK* et) {
            for (int i = 0; i < kRecords; ++i)
                append(et, U_EMRPOLYDRAW16_set(U_RECTL{100, 200, 400, 300}, 8, upoints, types));
        });
}

void BM_Brushes(benchmark::State& state)
{
    run(
        state,
        [](rnd::EmfDC& dc) {
            for (int i = 0; i < kRecords; ++i)
                dc.selectObject(dc.createBrushIndirect(0, static_cast<std::uint32_t>(i) & 0xFFFFFF, 0));
        },
        [](EMFTRACK* et) {
            for (int i = 0; i < kRecords; ++i) {
                const U_LOGBRUSH brush{U_BS_SOLID, U_RGB(i & 0xFF, (i >> 8) & 0xFF, 0), 0};
                append(et, U_EMRCREATEBRUSHINDIRECT_set(static_cast<uint32_t>(i + 1), brush));
                append(et, U_EMRSELECTOBJECT_set(static_cast<uint32_t>(i + 1)));
            }
        });
}

} // namespace

BENCHMARK(BM_Rectangles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolyDraw16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brushes)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::addCounterSlowdown("rectangles_vs_libuemf", "BM_Rectangles/iterations:1", "ours_s", "base_s", 1.0);
    bench::addCounterSlowdown("polydraw16_vs_libuemf", "BM_PolyDraw16/iterations:1", "ours_s", "base_s", 1.0);
    bench::addCounterSlowdown("brushes_vs_libuemf", "BM_Brushes/iterations:1", "ours_s", "base_s", 1.0);
    return bench::main(argc, argv);
}
