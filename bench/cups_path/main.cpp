// bench_cups_path: the print path's vector conversion — a 100-page PDF of text and shapes
// interpreted into engine calls and written by the render driver into a job's spool data (the
// pages as they are stored) — against poppler's own vector conversion of the same file,
// `pdftocairo -ps`, in the same run and in alternating rounds; and the whole road of a 50-page
// groff letter from `lp` to its stored mailing (private print server, the queue's filter chain,
// backend, print processor, capture library, database server) against `pdftotext -layout` of
// the same file.
//
//   bench_cups_path [--check]   figures: cups_path_vs_pdftocairo_ps (pages per second) >= 0.5
//                                        lp_to_mailing_vs_pdftotext (seconds) slowdown <= 6
// The second needs root, cupsd and the account nobody (as the print road's tests do).

#include "bench/common/BenchCheck.h"

#include "platform/process/ChildProcess.h"
#include "printer/platform/PrinterHandle.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/pdf/PdfPrinting.h"

#include "CairoPdf.h"
#include "LpRoad.h"
#include "ToolDocuments.h"

#include "tests/support/capture/CaptureWorld.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PAGES = 100;
constexpr int ROUNDS = 5;
constexpr int LETTER_PAGES = 50, LP_ROUNDS = 5;
constexpr const char16_t* PRINTER = u"Bench";

// A letter page: a heading, 40 lines of text, a filled box, a stroked frame and a circle.
void drawPage(cairo_t* cr, int page)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    pdftest::showText(cr, 72, 72, 18, ("Invoice " + std::to_string(page + 1)).c_str());
    for (int line = 0; line < 40; ++line)
        pdftest::showText(cr, 72, 110 + line * 16, 10,
                          ("Line " + std::to_string(line) + " of page " + std::to_string(page + 1) +
                           ": 3 boxes of paper, 12.50 each, delivered on 12 May").c_str());
    cairo_set_source_rgb(cr, 0.9, 0.2, 0.1);
    cairo_rectangle(cr, 400, 60, 120, 30);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.7);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 60, 100, 475, 660);
    cairo_stroke(cr);
    cairo_arc(cr, 480, 780, 20, 0, 6.283);
    cairo_fill(cr);
}

class Workspace {
public:
    Workspace()
    {
        char folder[] = "/tmp/bench_cups_path-XXXXXX";
        if (!::mkdtemp(folder))
            throw std::runtime_error("cannot make a scratch folder");
        root_ = folder;
        ::setenv("VL_SPOOL_ROOT", (root_ / "spool").c_str(), 1);
        prn::PrinterInfo2 info;
        info.printerName = PRINTER;
        if (!prn::Printer::install(info, {}))
            throw std::runtime_error("cannot make the bench printer");
        std::vector<pdftest::PaperPoints> sizes(PAGES, pdftest::A4);
        pdftest::writePdf(pdf(), sizes, drawPage);
    }
    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    fs::path pdf() const { return root_ / "letters.pdf"; }
    fs::path postscript() const { return root_ / "letters.ps"; }

private:
    fs::path root_;
};

// Ours: open the PDF, print every page into a new job of the printer, remove the job.
void printThroughDriver(const Workspace& space, const gdi::LoadedDriver& driver)
{
    const pdf::PdfJob document(space.pdf());
    auto handle = prn::PrinterHandle::open(PRINTER);
    if (!handle)
        throw std::runtime_error("the bench printer is gone");
    const std::string mode = pdf::paperDeviceMode(document.pageWidth(1), document.pageHeight(1));
    pdf::PdfPrinting printing(driver, *handle, mode);
    const auto job = handle->startJob({u"bench", u"letters", u"NT EMF 1.008", mode});
    if (!job || !printing.print(document, u"letters", *job))
        throw std::runtime_error("the job did not print");
    handle->printer().setJob(*job, nullptr, prn::JOB_CONTROL_DELETE);
}

void convertWithPdftocairo(const Workspace& space)
{
    const std::string in = space.pdf().string(), out = space.postscript().string();
    const char* argv[] = {"pdftocairo", "-ps", in.c_str(), out.c_str(), nullptr};
    if (platform::runCommand(argv, std::chrono::minutes(5)).exitCode != 0)
        throw std::runtime_error("pdftocairo failed");
}

void BM_CupsPath(benchmark::State& state)
{
    const Workspace space;
    const gdi::LoadedDriver driver(VL_RNDDRV_PATH);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            ROUNDS, [&] { printThroughDriver(space, driver); }, [&] { convertWithPdftocairo(space); });
        state.counters["ours_pages_per_s"] = PAGES / times.firstPaired();
        state.counters["base_pages_per_s"] = PAGES / times.secondMedian;
    }
}

// Seconds of one run of a program.
double timed(const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    if (platform::runCommand(argv.data(), std::chrono::minutes(5)).exitCode != 0)
        throw std::runtime_error(args[0] + " failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LpToMailing(benchmark::State& state)
{
    try {
        benchcups::LpRoad road;
        const fs::path letter = road.folder() / "letter.pdf", text = road.folder() / "letter.txt";
        pdftest::groffPdf(pdftest::groffLetter(LETTER_PAGES), letter);
        const int pages = pdf::PdfJob(letter).pageCount();
        for (auto _ : state) {
            const auto times = bench::alternateTimedRounds(
                LP_ROUNDS, [&] { return road.printAndWait(letter, pages); },
                [&] { return timed({"/usr/bin/pdftotext", "-layout", letter.string(), text.string()}); });
            state.counters["ours_s"] = times.firstPaired();
            state.counters["base_s"] = times.secondMedian;
            state.counters["pages"] = pages;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

BENCHMARK(BM_CupsPath)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LpToMailing)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The capture world's folders, which the print road's backend is given too.
    capturetest::useTemporaryFolders();
    bench::addCounterRatio("cups_path_vs_pdftocairo_ps", "BM_CupsPath/iterations:1", "ours_pages_per_s",
                           "base_pages_per_s", 0.5);
    bench::addCounterSlowdown("lp_to_mailing_vs_pdftotext", "BM_LpToMailing/iterations:1", "ours_s", "base_s", 6);
    return bench::main(argc, argv);
}
