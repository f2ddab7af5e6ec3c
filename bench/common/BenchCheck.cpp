#include "bench/common/BenchCheck.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <map>
#include <regex>
#include <string_view>

#include <unistd.h>

namespace bench {
namespace {

// Rounds of a figure of two separate cases, unless --check_rounds says otherwise.
constexpr int kTwoCaseRounds = 15;

std::vector<Figure>& figures()
{
    static std::vector<Figure> all;
    return all;
}

// Collects the real time per iteration of every finished run, keyed by run name, and
// shows the runs (shown: the console table, in colour only on a terminal). A case run
// with repetitions is represented by its "min" statistic when it computes one (the best
// of N, which load from other processes can only make worse), else by its median;
// either is moved far less by a burst of load on a shared machine than a single run.
class Collector : public benchmark::ConsoleReporter {
public:
    explicit Collector(bool shown)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), shown_(shown)
    {
    }

    bool ReportContext(const Context& context) override { return shown_ ? ConsoleReporter::ReportContext(context) : true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        if (shown_)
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
    bool shown_;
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
    return alternateTimedRounds(
        rounds, [&] { return secondsOf(first); }, [&] { return secondsOf(second); });
}

AlternatingTimes alternateTimedRounds(int rounds, const std::function<double()>& first,
                                      const std::function<double()>& second)
{
    if (rounds <= 0)
        throw std::invalid_argument("alternating rounds need one round at least");
    std::vector<double> firstTimes, secondTimes, slowdowns;
    for (int round = 0; round < rounds; ++round) {
        double firstTime, secondTime;
        if (round % 2 == 0) {
            firstTime = first();
            secondTime = second();
        } else {
            secondTime = second();
            firstTime = first();
        }
        if (!(firstTime > 0) || !(secondTime > 0))
            throw std::runtime_error("a timed round took no measurable time");
        firstTimes.push_back(firstTime);
        secondTimes.push_back(secondTime);
        slowdowns.push_back(firstTime / secondTime);
    }
    return {median(firstTimes), median(secondTimes), median(slowdowns)};
}

void useScratchDataFolders()
{
    if (std::getenv("VL_PROGRAMDATA"))
        return;
    // Removed when the program ends.
    static const testfs::TempDir folder;
    ::setenv("VL_PROGRAMDATA", folder.path().c_str(), 1);
    ::setenv("VL_LOCALAPPDATA", (folder.path() / "local").c_str(), 1);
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

namespace {

// The run of one benchmark alone (its whole name, taken literally); its time, or a
// negative number when it did not run.
double runAlone(const std::string& name)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    Collector quiet(false);
    benchmark::RunSpecifiedBenchmarks(&quiet, "^" + std::regex_replace(name, special, "\\$&") + "$");
    auto found = quiet.timeNs.find(name);
    return found == quiet.timeNs.end() || found->second <= 0 ? -1 : found->second;
}

// Our time over the baseline's for each round of a figure of two separate benchmarks.
// The first round comes from the run of all cases; in the later rounds the two sides run
// right after each other, taking turns at going first, so that both see the same load.
std::vector<double> slowdownRounds(const Figure& f, const Collector& firstRun, int rounds)
{
    std::vector<double> slowdowns;
    auto ours = firstRun.timeNs.find(f.ours);
    auto base = firstRun.timeNs.find(f.baseline);
    if (ours == firstRun.timeNs.end() || base == firstRun.timeNs.end() || ours->second <= 0 || base->second <= 0)
        return slowdowns;
    slowdowns.push_back(ours->second / base->second);
    for (int round = 1; round < rounds; ++round) {
        double oursNs, baseNs;
        if (round % 2 == 1) {
            baseNs = runAlone(f.baseline);
            oursNs = runAlone(f.ours);
        } else {
            oursNs = runAlone(f.ours);
            baseNs = runAlone(f.baseline);
        }
        if (oursNs <= 0 || baseNs <= 0)
            return {};
        slowdowns.push_back(oursNs / baseNs);
    }
    return slowdowns;
}

// One figure's line; `slowdowns` (when more than one) are its rounds, shown in the
// figure's own terms so that a reader sees how far they spread.
bool report(const Figure& f, double slowdown, const std::vector<double>& slowdowns = {})
{
    std::string rounds;
    if (slowdowns.size() > 1) {
        rounds = " rounds=";
        char value[32];
        for (std::size_t i = 0; i < slowdowns.size(); ++i) {
            std::snprintf(value, sizeof value, "%s%.3f", i == 0 ? "" : ",",
                          f.isSlowdown ? slowdowns[i] : 1 / slowdowns[i]);
            rounds += value;
        }
    }
    const double value = f.isSlowdown ? slowdown : 1 / slowdown;
    const bool met = f.isSlowdown ? value <= f.target : value >= f.target;
    std::printf("%s %s=%.3f target%s%.2f%s%s\n", f.name.c_str(), f.isSlowdown ? "slowdown" : "ratio", value,
                f.isSlowdown ? "<=" : ">=", f.target, rounds.c_str(), met ? "" : " MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    bool check = false;
    bool minTimeGiven = false;
    int rounds = kTwoCaseRounds;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--check")
            check = true;
        else if (arg.rfind("--check_rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(argv[i] + std::strlen("--check_rounds=")));
        else
            args.push_back(argv[i]);
        minTimeGiven = minTimeGiven || arg.rfind("--benchmark_min_time", 0) == 0;
    }
    // Short runs, and many of them: a figure's round is one run of each side, and the
    // machine's speed can change within a second.
    static char shortRuns[] = "--benchmark_min_time=0.1";
    if (check && !minTimeGiven)
        args.insert(args.begin() + 1, shortRuns);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector(true);
    benchmark::RunSpecifiedBenchmarks(&collector);
    if (!check) {
        benchmark::Shutdown();
        return 0;
    }

    bool allMet = true;
    for (const Figure& f : figures()) {
        if (!f.run.empty()) {
            // Both sides were measured in alternation inside the one run.
            const double ours = counterValue(collector, f.run, f.ours);
            const double base = counterValue(collector, f.run, f.baseline);
            if (ours <= 0 || base <= 0) {
                std::printf("%s missing-run run=%s ours=%s baseline=%s\n", f.name.c_str(), f.run.c_str(), f.ours.c_str(),
                            f.baseline.c_str());
                allMet = false;
                continue;
            }
            // Time counters for a slowdown, rate counters for a ratio.
            allMet = report(f, f.isSlowdown ? ours / base : base / ours) && allMet;
            continue;
        }
        const std::vector<double> slowdowns = slowdownRounds(f, collector, rounds);
        if (slowdowns.empty()) {
            std::printf("%s missing-run ours=%s baseline=%s\n", f.name.c_str(), f.ours.c_str(), f.baseline.c_str());
            allMet = false;
            continue;
        }
        allMet = report(f, median(slowdowns), slowdowns) && allMet;
    }
    benchmark::Shutdown();
    return allMet ? 0 : 1;
}

} // namespace bench
