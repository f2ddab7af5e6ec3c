// Starting and waiting for a short program: Platform::exec against the bare system calls.
#include "bench/common/BenchCheck.h"
#include "shared/foundation/Platform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <spawn.h>
#include <sys/wait.h>

// Times one start-and-wait of /bin/true per iteration in two ways, through Platform::exec and
// through posix_spawn with waitpid. Both use wall-clock time, since the work happens in a child
// process, and main registers their ratio before handing over to bench::main.
extern char** environ;

namespace {

const char* const TRUE_ARGV[] = {"/bin/true", nullptr};

void BM_PlatformExec(benchmark::State& state)
{
    for (auto _ : state) {
        if (Platform::inst().exec(TRUE_ARGV, 10000) == 0)
            state.SkipWithError("exec failed");
    }
}

void BM_RawSpawnWaitpid(benchmark::State& state)
{
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, TRUE_ARGV[0], nullptr, nullptr, const_cast<char* const*>(TRUE_ARGV), environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        // Collects the child before the next spawn, so no zombies pile up and the figure includes
        // the program's whole run.
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}

} // namespace

BENCHMARK(BM_RawSpawnWaitpid)->UseRealTime();
BENCHMARK(BM_PlatformExec)->UseRealTime();

int main(int argc, char** argv)
{
    bench::addRatio("exec_spawn_wait", "BM_PlatformExec/real_time", "BM_RawSpawnWaitpid/real_time", 0.8);
    return bench::main(argc, argv);
}
