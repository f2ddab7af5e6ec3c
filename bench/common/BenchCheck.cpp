#include "bench/common/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace bench {
namespace {

std::vector<Figure>& figures()
{
    static std::vector<Figure> all;
    return all;
}

// Collects the real time per iteration of every finished run, keyed by run name. A case
// run with repetitions is represented by its "min" statistic when it computes one (the
// best of N, which load from other processes can only make worse), else by its median;
// either is moved far less by a burst of load on a shared machine than a single run.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration) {
                timeNs[run.benchmark_name()] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters)
                    counters[run.benchmark_name()][counter] = value.value;
            } else if (run.aggregate_name == "min") {
                timeNs[name] = run.GetAdjustedRealTime();
                fromMin_[name] = true;
            } else if (run.aggregate_name == "median" && !fromMin_[name]) {
                timeNs[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> timeNs;
    std::map<std::string, std::map<std::string, double>> counters;

private:
    std::map<std::string, bool> fromMin_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value of a counter-based figure's side, or a negative number when it is missing.
double counterValue(const Collector& collector, const std::string& run, const std::string& counter)
{
    auto found = collector.counters.find(run);
    if (found == collector.counters.end())
        return -1;
    auto value = found->second.find(counter);
    return value == found->second.end() ? -1 : value->second;
}

} // namespace

AlternatingTimes alternateRounds(int rounds, const std::function<void()>& first, const std::function<void()>& second)
{
    std::vector<double> firstTimes, secondTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            firstTimes.push_back(secondsOf(first));
            secondTimes.push_back(secondsOf(second));
        } else {
            secondTimes.push_back(secondsOf(second));
            firstTimes.push_back(secondsOf(first));
        }
    }
    if (rounds <= 0)
        return {0, 0, 0, 0};
    return {median(firstTimes), median(secondTimes), *std::min_element(firstTimes.begin(), firstTimes.end()),
            *std::min_element(secondTimes.begin(), secondTimes.end())};
}

void addCounterRatio(std::string name, std::string run, std::string ours, std::string baseline, double minRatio)
{
    figures().push_back({std::move(name), std::move(ours), std::move(baseline), minRatio, false, std::move(run)});
}

void addCounterSlowdown(std::string name, std::string run, std::string ours, std::string baseline, double maxSlowdown)
{
    figures().push_back({std::move(name), std::move(ours), std::move(baseline), maxSlowdown, true, std::move(run)});
}

void addRatio(std::string name, std::string ours, std::string baseline, double minRatio)
{
    figures().push_back({std::move(name), std::move(ours), std::move(baseline), minRatio, false, {}});
}

void addSlowdown(std::string name, std::string ours, std::string baseline, double maxSlowdown)
{
    figures().push_back({std::move(name), std::move(ours), std::move(baseline), maxSlowdown, true, {}});
}

int main(int argc, char** argv)
{
    bool check = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (!check)
        return 0;

    bool allMet = true;
    for (const Figure& f : figures()) {
        if (!f.run.empty()) {
            const double ours = counterValue(collector, f.run, f.ours);
            const double base = counterValue(collector, f.run, f.baseline);
            if (ours <= 0 || base <= 0) {
                std::printf("%s missing-run run=%s ours=%s baseline=%s\n", f.name.c_str(), f.run.c_str(), f.ours.c_str(),
                            f.baseline.c_str());
                allMet = false;
                continue;
            }
            if (f.isSlowdown) {
                const double slowdown = ours / base;
                const bool met = slowdown <= f.target;
                std::printf("%s slowdown=%.3f target<=%.2f%s\n", f.name.c_str(), slowdown, f.target, met ? "" : " MISSED");
                allMet = allMet && met;
                continue;
            }
            const double ratio = ours / base;
            const bool met = ratio >= f.target;
            std::printf("%s ratio=%.3f target>=%.2f%s\n", f.name.c_str(), ratio, f.target, met ? "" : " MISSED");
            allMet = allMet && met;
            continue;
        }
        auto ours = collector.timeNs.find(f.ours);
        auto base = collector.timeNs.find(f.baseline);
        if (ours == collector.timeNs.end() || base == collector.timeNs.end() || ours->second <= 0 || base->second <= 0) {
            std::printf("%s missing-run ours=%s baseline=%s\n", f.name.c_str(), f.ours.c_str(), f.baseline.c_str());
            allMet = false;
            continue;
        }
        if (f.isSlowdown) {
            double slowdown = ours->second / base->second;
            bool met = slowdown <= f.target;
            std::printf("%s slowdown=%.3f target<=%.2f%s\n", f.name.c_str(), slowdown, f.target, met ? "" : " MISSED");
            allMet = allMet && met;
        } else {
            double ratio = base->second / ours->second;
            bool met = ratio >= f.target;
            std::printf("%s ratio=%.3f target>=%.2f%s\n", f.name.c_str(), ratio, f.target, met ? "" : " MISSED");
            allMet = allMet && met;
        }
    }
    return allMet ? 0 : 1;
}

} // namespace bench
