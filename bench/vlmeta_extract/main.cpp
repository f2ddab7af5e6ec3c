// The whole extraction of a 500-page letters mailing (250 letters of two pages, each page
// reusing the logo of page 1) as the page procedure does it once the stored pages have
// arrived: decompress, put into the page, rebuild, read the text, lay it out, search the
// address zone, then cut the document into letters. The baseline only decompresses the
// same stored pages, which every reader of the pages has to do anyway.
#include "bench/common/BenchCheck.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "outside/libVLMeta/procs/PageExtractProc.h"
#include "servicelib/container/PageLoaderI.h"
#include "shared/ipc/SvcProxy.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr std::size_t LETTERS = 250;
constexpr std::size_t PAGES_PER_LETTER = 2;

const std::vector<pagetest::StoredPage>& storedPages()
{
    static const std::vector<pagetest::StoredPage> pages = pagetest::letterPages(LETTERS, PAGES_PER_LETTER);
    return pages;
}

// Never connects: the pages are loaded before the run, so nothing is requested.
Ipc::SvcProxy& idleProxy()
{
    static Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", "9"), Ipc::Timeouts());
    return proxy;
}

// The whole extraction once; false when it did not give the letters.
bool extractOnce(const std::vector<pagetest::StoredPage>& pages)
{
    const std::shared_ptr<CVLJob> job = pagetest::letterMailing(pages);
    CVLSection* section = job->doc(0)->sect(0);
    for (std::size_t i = 0; i < pages.size(); ++i)
        section->pages[i]->setData(PageLoaderI::unzipDbData(pages[i].data));
    auto run = std::make_shared<PageExtractProc>(idleProxy(), job);
    run->start();
    benchmark::DoNotOptimize(job->letter(0));
    return run->errorText().empty() && job->getLetterCount() == LETTERS;
}

void unzipOnce(const std::vector<pagetest::StoredPage>& pages)
{
    for (const pagetest::StoredPage& page : pages) {
        const SharedMemBuffer data = PageLoaderI::unzipDbData(page.data);
        benchmark::DoNotOptimize(data.data());
    }
}

// Both sides in alternating rounds, so that they share the machine's load; the counters
// are seconds per run (medians of the rounds).
void BM_ExtractVsUnzip(benchmark::State& state)
{
    const auto& pages = storedPages();
    if (!extractOnce(pages)) {
        state.SkipWithError("the extraction did not give the letters");
        return;
    }
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            15, [&] { extractOnce(pages); }, [&] { unzipOnce(pages); });
        state.counters["extract_s"] = times.firstPaired();
        state.counters["unzip_s"] = times.secondMedian;
    }
    state.counters["pages"] = static_cast<double>(pages.size());
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ExtractVsUnzip", BM_ExtractVsUnzip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("vlmeta_extract_500_pages", "BM_ExtractVsUnzip/iterations:1/real_time", "extract_s",
                              "unzip_s", 6.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
