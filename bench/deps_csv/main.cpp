// The departments CSV import on a file of 100,000 quoted lines (names and descriptions
// with commas and doubled quotes), against the plainest reading of the same file:
// std::getline and a split at the first comma, both sides making the same number of
// name and description strings, in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "preview/config/deps/DepsCsv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kRounds = 15;

std::string writeFile()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench-deps-csv-" + std::to_string(::getpid()) + ".csv")).string();
    std::ofstream out(path, std::ios::binary);
    out << "Name,Description\r\n";
    for (int i = 0; i < kLines; ++i)
        out << "\"Department " << i << ", floor " << i % 40 << "\",\"Cost centre \"\"" << i * 7
            << "\"\" of the region\"\r\n";
    return path;
}

void BM_ImportDepartments(benchmark::State& state)
{
    const std::string path = writeFile();
    std::size_t ours = 0, baseline = 0;
    const auto import = [&] { ours = readDepartmentsCsvFile(path, true).size(); };
    const auto split = [&] {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::pair<std::string, std::string>> rows;
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (first) {
                first = false;
                continue;
            }
            const std::size_t comma = line.find(',');
            rows.emplace_back(line.substr(0, comma), comma == std::string::npos ? std::string() : line.substr(comma + 1));
        }
        baseline = rows.size();
    };
    import();
    split();
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(kRounds, import, split);
    std::remove(path.c_str());
    if (ours != kLines || baseline != kLines)
        state.SkipWithError("a side read another number of lines");
    state.counters["import_s"] = m.firstPaired();
    state.counters["getline_s"] = m.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ImportDepartments", BM_ImportDepartments)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("deps_csv_import", "BM_ImportDepartments/iterations:1/real_time", "import_s",
                              "getline_s", 2.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
