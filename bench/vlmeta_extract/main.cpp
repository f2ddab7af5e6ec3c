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

void BM_ExtractLetters(benchmark::State& state)
{
    const auto& pages = storedPages();
    for (auto _ : state) {
        const std::shared_ptr<CVLJob> job = pagetest::letterMailing(pages);
        CVLSection* section = job->doc(0)->sect(0);
        for (std::size_t i = 0; i < pages.size(); ++i)
            section->pages[i]->setData(PageLoaderI::unzipDbData(pages[i].data));
        auto run = std::make_shared<PageExtractProc>(idleProxy(), job);
        run->start();
        if (!run->errorText().empty() || job->getLetterCount() != LETTERS) {
            state.SkipWithError("the extraction did not give the letters");
            return;
        }
        benchmark::DoNotOptimize(job->letter(0));
    }
    state.counters["pages"] = static_cast<double>(pages.size());
}

void BM_UnzipPages(benchmark::State& state)
{
    const auto& pages = storedPages();
    for (auto _ : state) {
        for (const pagetest::StoredPage& page : pages) {
            const SharedMemBuffer data = PageLoaderI::unzipDbData(page.data);
            benchmark::DoNotOptimize(data.data());
        }
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ExtractLetters", BM_ExtractLetters)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UnzipPages", BM_UnzipPages)->Unit(benchmark::kMillisecond);
    bench::addSlowdown("vlmeta_extract_500_pages", "BM_ExtractLetters", "BM_UnzipPages", 6.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
