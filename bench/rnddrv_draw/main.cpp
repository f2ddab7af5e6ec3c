// The render driver's text and bitmap writing against plain baselines, in alternating rounds
// (the median of the rounds' own ratios); page ends are not timed:
//   textout_vs_libuemf   10,000 runs of 20 glyphs with spacing on one page, against libuemf
//                        building the same EXTTEXTOUTW records            slowdown <= 2.0
//   copybits_vs_memcpy   1,000 copies of a 1 MiB 24-bit surface, 100 to a page, against
//                        memcpy of the same bytes into records' worth of buffer  slowdown <= 1.5
// Ours runs the driver's own text and bitmap writers with the engine stand-in's objects: the
// positions come from the engine's enumeration, as in DrvTextOut.
#include "BitBlitter.h"
#include "EmfDC.h"
#include "PathDrawer.h"
#include "SharedContext.h"
#include "Texter.h"

#include "printer/platform/engine/EngineObjects.h"
#include "printer/platform/engine/TextObjects.h"

#include "bench/common/BenchCheck.h"
#include "printer/rnddll/tests/A4Caps.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <uemf.h>
}

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr int kRuns = 10000;
constexpr int kGlyphs = 20;
constexpr int kCopies = 1000;
constexpr int kCopiesPerPage = 100;

struct Writer {
    rnd::EmfDC dc;
    rnd::SharedContext shared{dc};
    rnd::PathDrawer paths{dc, shared};
    rnd::Texter texter{dc, shared};
    rnd::BitBlitter blitter{dc, shared, paths};

    void newPage()
    {
        dc.resetPage();
        dc.setPageSizes(rndtest::a4At600Dpi());
        shared.pageEnd();
        texter.pageEnd();
        blitter.pageEnd();
    }
};

void BM_TextOut(benchmark::State& state)
{
    std::vector<gdi::Text::Glyph> glyphs;
    std::u16string source;
    for (int i = 0; i < kGlyphs; ++i) {
        source.push_back(static_cast<char16_t>(u'A' + i));
        glyphs.push_back({static_cast<HGLYPH>(36 + i), {1000 + 27 * i, 1500}, {27 * 16, 0}});
    }
    gdi::Text text(glyphs, source, {1000, 1450, 1000 + 27 * kGlyphs, 1510});
    auto black = gdi::Brush::solid(0);
    Writer ours;
    std::vector<uint32_t> dx(kGlyphs, 27);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                ours.newPage();
                for (int i = 0; i < kRuns; ++i)
                    ours.texter.render(&text, &black, 0);
                benchmark::DoNotOptimize(ours.dc.page().size());
            },
            [&] {
                EMFTRACK* et = nullptr;
                if (emf_start("/dev/null", 1000000, 250000, &et) != 0)
                    throw std::runtime_error("emf_start failed");
                for (int i = 0; i < kRuns; ++i) {
                    char* run = emrtext_set(U_POINTL{1000, 1500}, kGlyphs, 2, source.data(), 0,
                                            U_RECTL{0, 0, -1, -1}, dx.data());
                    char* record = U_EMREXTTEXTOUTW_set(U_RECTL{1000, 1450, 1540, 1510}, U_GM_COMPATIBLE, 0.4233f,
                                                        0.4233f, reinterpret_cast<PU_EMRTEXT>(run));
                    free(run);
                    emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), et, U_REC_FREE);
                }
                if (et->used < static_cast<std::size_t>(kRuns) * (76 + 2 * kGlyphs + 4 * kGlyphs))
                    throw std::runtime_error("libuemf wrote fewer text records than asked");
                benchmark::DoNotOptimize(et->used);
                emf_free(&et);
            });
        state.counters["ours_s"] = times.firstPaired();
        state.counters["base_s"] = times.secondMedian;
    }
}

void BM_CopyBits(benchmark::State& state)
{
    // 592 x 592 pixels of 24 bits: rows of 1,776 bytes, 1 MiB in all.
    gdi::Bitmap surface(BMF_24BPP, 592, 592, false, 0x5A);
    RECTL dest{100, 100, 692, 692};
    POINTL from{0, 0};
    Writer ours;
    const std::size_t recordBytes = 80 + 40 + surface.cjBits;
    std::vector<std::uint8_t> baseline(recordBytes * kCopiesPerPage);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                for (int page = 0; page < kCopies / kCopiesPerPage; ++page) {
                    ours.newPage();
                    for (int i = 0; i < kCopiesPerPage; ++i)
                        ours.blitter.blit(&surface, nullptr, &dest, &from, rnd::BitBlitter::SRCCOPY);
                    benchmark::DoNotOptimize(ours.dc.page().size());
                }
            },
            [&] {
                for (int page = 0; page < kCopies / kCopiesPerPage; ++page) {
                    for (int i = 0; i < kCopiesPerPage; ++i)
                        std::memcpy(baseline.data() + recordBytes * i + 120, surface.pvBits, surface.cjBits);
                    benchmark::DoNotOptimize(baseline.data());
                    benchmark::ClobberMemory();
                }
            });
        state.counters["ours_s"] = times.firstPaired();
        state.counters["base_s"] = times.secondMedian;
    }
}

} // namespace

BENCHMARK(BM_TextOut)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBits)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::addCounterSlowdown("textout_vs_libuemf", "BM_TextOut/iterations:1", "ours_s", "base_s", 2.0);
    bench::addCounterSlowdown("copybits_vs_memcpy", "BM_CopyBits/iterations:1", "ours_s", "base_s", 1.5);
    return bench::main(argc, argv);
}
