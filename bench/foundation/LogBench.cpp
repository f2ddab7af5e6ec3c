// Log lines per second against a plain C logger: snprintf of a same-looking line and
// one write(2) on an O_APPEND descriptor, with 1 and 8 threads writing at once.
#include "bench/common/BenchCheck.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

namespace fs = boost::filesystem;

using BenchFolder = testfs::BasicTempDir<fs::path>;

// Both loggers write into a folder of their own, removed at exit.
const BenchFolder& folder()
{
    // Built on the first call, which comes from the initialiser of registered below, so the folder
    // exists before the benchmarks run.
    static const BenchFolder instance;
    return instance;
}

void BM_LogLine(benchmark::State& state)
{
    long i = 0;
    for (auto _ : state) {
        // The lock object lives for one iteration, so its construction and destruction count
        // towards the cost of each line.
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "bench line " << ++i << " of thread " << state.thread_index() << std::endl;
    }
    state.SetItemsProcessed(state.iterations());
}

// Shared by the threads of one run. Only thread 0 assigns it, before and after the loop; the
// library holds the threads at the loop's start and end until all have arrived, so none writes
// before the open or after the close.
int g_baselineFd = -1;

void BM_SnprintfWrite(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        fs::path file = folder().path() / "baseline.log";
        g_baselineFd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (g_baselineFd < 0)
            state.SkipWithError("cannot open the baseline file");
    }
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const unsigned tid = static_cast<unsigned>(gettid());
    long i = 0;
    char line[256];
    for (auto _ : state) {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // tm_mon runs from 0 to 11 and indexes kMonths directly, while tm_year counts from 1900,
        // so 125 prints as 2025. The longest possible line stays well below 256 bytes, so n is the
        // full length to write.
        int n = std::snprintf(line, sizeof line, "%04d-%s-%02d %02d:%02d:%02d [%x]: WARNING:bench line %ld of thread %d\n",
                              tm.tm_year + 1900, kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tid,
                              ++i, state.thread_index());
        benchmark::DoNotOptimize(::write(g_baselineFd, line, static_cast<std::size_t>(n)));
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        ::close(g_baselineFd);
        g_baselineFd = -1;
    }
}

const bool registered = [] {
    Platform::inst().changeLogDir(folder().path());
    Log::setLogName("bench");
    for (int threads : {1, 8}) {
        benchmark::RegisterBenchmark("BM_LogLine", BM_LogLine)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("BM_SnprintfWrite", BM_SnprintfWrite)->Threads(threads)->UseRealTime();
    }
    // UseRealTime and Threads extend the registered name, so BM_LogLine with 8 threads reports as
    // BM_LogLine/real_time/threads:8; the strings here must match that exactly.
    bench::addRatio("log_lines_1t", "BM_LogLine/real_time/threads:1", "BM_SnprintfWrite/real_time/threads:1", 0.5);
    bench::addRatio("log_lines_8t", "BM_LogLine/real_time/threads:8", "BM_SnprintfWrite/real_time/threads:8", 0.5);
    return true;
}();

} // namespace
