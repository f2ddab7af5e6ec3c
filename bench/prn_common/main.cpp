// The printing side's hot small calls against their raw system baselines, in alternating
// rounds (see bench::alternateRounds), each figure the median of the rounds' own ratios:
// - printerLog lines against open(O_APPEND) + write + close of a line of the same length;
// - a named-semaphore ping-pong between two threads against a process-shared sem_t, the
//   two threads on CPUs of their own (see CpuPlacement) on both sides.
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "printer/common/PrinterLog.h"
#include "printer/platform/NamedSemaphore.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 5;
constexpr int kLines = 3000;
constexpr int kPingPongs = 20000;

void BM_PrinterLog(benchmark::State& state)
{
    char pattern[] = "/tmp/vl-bench-prn-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    ::setenv("VL_PROGRAMDATA", dir.c_str(), 1);
    vlprn::startPrinterLog(vlprn::TAG_PRINT_PROCESSOR);
    const std::filesystem::path raw = dir / "raw.log";
    const std::string line = "Friday, December 18, 2026 00:00:00 [PROCDLL:12345:12345]: SendToVLDB::sendPage page 17 of job 4711\n";
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [] {
                for (int i = 0; i < kLines; ++i)
                    vlprn::printerLog(u"SendToVLDB::sendPage page %u of job %u", static_cast<unsigned>(i), 4711u);
                std::filesystem::remove(vlprn::printerLogPath());
            },
            [&] {
                for (int i = 0; i < kLines; ++i) {
                    int fd = ::open(raw.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
                    if (fd < 0 || ::write(fd, line.data(), line.size()) < 0)
                        state.SkipWithError("raw write failed");
                    ::close(fd);
                }
                std::filesystem::remove(raw);
            });
        state.counters["log_lines_per_s"] = kLines / times.firstPaired();
        state.counters["raw_lines_per_s"] = kLines / times.secondMedian;
    }
    std::filesystem::remove_all(dir);
}

// Two threads hand one unit back and forth through two semaphores: like the print
// processor and the driver's process, they run on two CPUs, so every hand-off wakes a
// thread on the other CPU. Left to the scheduler, the two threads shared one CPU in some
// runs and not in others, and the figure swung between 0.35 and 0.95.
template <class Post, class Wait>
void pingPong(const bench::CpuPlacement& cpus, Post post, Wait wait)
{
    std::thread partner = [&] {
        const auto side = cpus.serverSide();
        return std::thread([&] {
            for (int i = 0; i < kPingPongs; ++i) {
                wait(1);
                post(0);
            }
        });
    }();
    const auto side = cpus.clientSide();
    for (int i = 0; i < kPingPongs; ++i) {
        post(1);
        wait(0);
    }
    partner.join();
}

void BM_SemaphorePingPong(benchmark::State& state)
{
    const std::u16string names[2] = {u"Local\\vl-bench-ping-" + std::u16string(u"0"), u"Local\\vl-bench-ping-1"};
    for (const auto& name : names)
        prn::NamedSemaphore::remove(name);
    auto a = prn::NamedSemaphore::create(names[0], 0, 2);
    auto b = prn::NamedSemaphore::create(names[1], 0, 2);
    void* memory = ::mmap(nullptr, 2 * sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (!a || !b || memory == MAP_FAILED) {
        state.SkipWithError("cannot make the semaphores");
        return;
    }
    auto* raw = static_cast<sem_t*>(memory);
    ::sem_init(&raw[0], 1, 0);
    ::sem_init(&raw[1], 1, 0);
    prn::NamedSemaphore* ours[2] = {&*a, &*b};
    const bench::CpuPlacement cpus;
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                pingPong(cpus, [&](int i) { ours[i]->release(1); }, [&](int i) { ours[i]->wait(10s); });
            },
            [&] {
                pingPong(cpus, [&](int i) { ::sem_post(&raw[i]); },
                         [&](int i) {
                             while (::sem_wait(&raw[i]) != 0) {
                             }
                         });
            });
        state.counters["named_pings_per_s"] = kPingPongs / times.firstPaired();
        state.counters["raw_pings_per_s"] = kPingPongs / times.secondMedian;
    }
    ::sem_destroy(&raw[0]);
    ::sem_destroy(&raw[1]);
    ::munmap(memory, 2 * sizeof(sem_t));
    for (const auto& name : names)
        prn::NamedSemaphore::remove(name);
}

} // namespace

BENCHMARK(BM_PrinterLog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SemaphorePingPong)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::addCounterRatio("printer_log_lines", "BM_PrinterLog/iterations:1", "log_lines_per_s", "raw_lines_per_s", 0.7);
    bench::addCounterRatio("semaphore_ping_pong", "BM_SemaphorePingPong/iterations:1", "named_pings_per_s",
                           "raw_pings_per_s", 0.5);
    return bench::main(argc, argv);
}
