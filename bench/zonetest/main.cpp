// The zone test's results page on one loaded A4 letter page of forty-odd lines (its activation: the page's
// extraction set up, the page drawn into an image of its bounds at the screen's resolution
// collecting the text, the fields extracted and listed, the page's data let go) against
// the library's drawPage with collectText into an image of the same size followed by
// PageExtraction::extractFields on the same page, called directly. Both sides load the
// page's data again before each run, outside the timing.
#include "bench/common/BenchCheck.h"
#include "bench/common/GuiPump.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/wizard/core/tests/WizardWorld.h"
#include "preview/wizard/zonetest/WizExtrZoneSheet.h"
#include "preview/wizard/zonetest/WizShowExtrPage.h"
#include "preview/wizard/zonetest/ZonePagePreview.h"
#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/container/PageSaverI.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int ROUNDS = 15;
// Each side's measured part runs this many pages, so that a round lasts long enough to
// time well.
constexpr int PAGES_PER_ROUND = 20;

// A letter page as offices print them: the address where the zone looks, then a date, a
// subject and forty lines of body text with a footer.
SharedMemBuffer fullLetterPage()
{
    std::string records = R"({"op":"align","mode":24},{"op":"font","height":-50,"face":"DejaVu Sans"})";
    int y = 777;
    for (const char* line : {"Anna Lee", "1 Main Street", "Leeds LS1 1AA"}) {
        records += R"(,{"op":"text","x":531,"y":)" + std::to_string(y) + R"(,"text":")" + line + "\"}";
        y += 60;
    }
    records += R"(,{"op":"font","height":-42,"face":"DejaVu Sans"})";
    records += R"(,{"op":"text","x":1700,"y":1100,"text":"Leeds, 28 December 2026"})";
    records += R"(,{"op":"text","x":300,"y":1250,"text":"Your order 2041 of 12 December: delivery and invoice"})";
    y = 1400;
    for (int line = 0; line < 40; ++line) {
        records += R"(,{"op":"text","x":300,"y":)" + std::to_string(y) +
                   R"(,"text":"Line )" + std::to_string(line + 1) +
                   R"( of the letter: the goods were sent on Monday and will reach you within three days."})";
        y += 48;
    }
    records += R"(,{"op":"text","x":300,"y":3400,"text":"Northern Supplies Ltd, 5 Mill Lane, Leeds LS2 2BB, company number 01234567"})";
    const std::string bytes = wiztest::emfPage("{\"records\":[" + records + "]}");
    return PageSaverI::zipDbData(bytes.data(), bytes.size());
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ResultsPageVsLibrary(benchmark::State& state)
{
    qtmfc::AppBase app;
    try {
        wiztest::Mailing mailing = wiztest::lettersMailing(1);
        mailing.pages.front() = fullLetterPage();
        const Cfg::ExtractZone zone = mailing.job->extractPreset().zones().front();
        WizExtrZoneSheet sheet(nullptr, zone);
        sheet.setJob(mailing.job);
        const zonetest::LetterPage page = zonetest::firstLetterPage(*mailing.job);
        const SharedMemBuffer loaded = wiztest::loadedForm(mailing.pages.front());
        const double dpi = sheet.resultsPage().logicalDpiX();

        const auto resultsPage = [&] {
            double took = 0;
            for (int i = 0; i < PAGES_PER_ROUND; ++i) {
                page.page->setData(loaded);
                const auto start = std::chrono::steady_clock::now();
                if (!sheet.setActivePage(2))
                    throw std::runtime_error("the results page did not open");
                took += secondsSince(start);
                if (sheet.resultsPage().fields().empty())
                    throw std::runtime_error("the results page extracted nothing");
            }
            return took;
        };
        const auto library = [&] {
            double took = 0;
            for (int i = 0; i < PAGES_PER_ROUND; ++i) {
                page.page->setData(loaded);
                const auto start = std::chrono::steady_clock::now();
                page.page->setupExtraction(mailing.job->extractPreset());
                CVLPage::Rect bounds;
                if (!page.page->bounds(bounds))
                    throw std::runtime_error("the page has no bounds");
                QImage image(static_cast<int>(std::lround((bounds.right - bounds.left) * dpi / 2540.0)),
                             static_cast<int>(std::lround((bounds.bottom - bounds.top) * dpi / 2540.0)),
                             QImage::Format_RGB32);
                image.fill(Qt::white);
                bool drawn = false;
                {
                    QPainter painter(&image);
                    vlmeta::QPainterCanvas canvas(painter);
                    vlmeta::DrawOptions options;
                    options.collectText = true;
                    drawn = vlmeta::drawPage(*mailing.job, page.docId, *page.page, canvas,
                                             {0, 0, static_cast<double>(image.width()),
                                              static_cast<double>(image.height())},
                                             options);
                }
                const Cfg::ExtractedFields fields = page.page->pExtraction()->extractFields();
                took += secondsSince(start);
                if (!drawn || fields.empty())
                    throw std::runtime_error("the library extracted nothing");
            }
            return took;
        };
        resultsPage();
        library();
        for (auto _ : state) {
            const auto times = bench::alternateTimedRounds(ROUNDS, resultsPage, library);
            state.counters["results_page_s"] = times.firstPaired();
            state.counters["library_s"] = times.secondMedian;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.counters["pages"] = PAGES_PER_ROUND;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ResultsPageVsLibrary", BM_ResultsPageVsLibrary)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("zonetest_results_page", "BM_ResultsPageVsLibrary/iterations:1/real_time",
                              "results_page_s", "library_s", 1.2);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_zonetest"); }
