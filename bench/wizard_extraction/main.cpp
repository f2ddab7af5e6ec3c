// The wizard's letters extraction (ExtrProc: a progress report before every page request
// and render, posted to its dialog on the GUI thread, and the hand-back when the dialog
// goes) over a stored mailing of 100 letter pages, against the library's PageExtractProc
// alone on the same mailing and the same page-data connection. The two take turns, each on
// a fresh copy of the mailing whose pages are not loaded; the figure is the wizard's time
// over the library's.
#include "bench/common/BenchCheck.h"
#include "bench/common/GuiPump.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/PageExtractProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/wizard/core/ExtrProc.h"
#include "preview/wizard/core/tests/WizardWorld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

constexpr std::size_t PAGES = 100;

// The library's extraction, which tells the waiting caller when it has ended.
class PlainExtraction : public PageExtractProc {
public:
    using PageExtractProc::PageExtractProc;
    void waitEnd()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return ended_; }))
            throw std::runtime_error("the library's extraction did not end");
    }

protected:
    void finalize() override
    {
        PageExtractProc::finalize();
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_WizardVsLibraryExtraction(benchmark::State& state)
{
    qtmfc::AppBase app;
    wiztest::DBWorld world;
    world.connectProxies();
    const wiztest::Mailing mailing = wiztest::lettersMailing(PAGES);
    world.store(mailing);
    Ipc::SvcProxy& pageData = Proxies::inst().dbPrxyPgDta();
    bench::GuiPump pump;

    const auto wizard = [&] {
        const std::shared_ptr<CVLJob> job = mailing.job->Clone();
        bool handedBack = false;
        const auto start = std::chrono::steady_clock::now();
        ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Letters extraction"), nullptr, QString());
        auto run = std::make_shared<ExtrProc>(pageData, dialog, job,
                                              [&](const std::shared_ptr<CVLJob>&) { handedBack = true; });
        dialog->showModeless(false);
        ExtrProc::startOnIoThread(run);
        pump.until(handedBack, "the wizard's extraction did not hand the mailing back");
        const double took = seconds(start);
        if (job->getLetterCount() != PAGES)
            throw std::runtime_error("the wizard's extraction did not make the letters");
        return took;
    };
    const auto library = [&] {
        const std::shared_ptr<CVLJob> job = mailing.job->Clone();
        const auto start = std::chrono::steady_clock::now();
        auto run = std::make_shared<PlainExtraction>(pageData, job);
        pageData.postToPrxtThread(run, [run] { run->start(); });
        run->waitEnd();
        const double took = seconds(start);
        if (job->getLetterCount() != PAGES)
            throw std::runtime_error("the library's extraction did not make the letters");
        return took;
    };
    try {
        wizard();
        library();
        for (auto _ : state) {
            const auto times = bench::alternateTimedRounds(15, wizard, library);
            state.counters["wizard_s"] = times.firstPaired();
            state.counters["library_s"] = times.secondMedian;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.counters["pages"] = static_cast<double>(PAGES);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_WizardVsLibraryExtraction", BM_WizardVsLibraryExtraction)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("wizard_extraction_100_pages", "BM_WizardVsLibraryExtraction/iterations:1/real_time",
                              "wizard_s", "library_s", 1.15);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_wizard_extraction"); }
