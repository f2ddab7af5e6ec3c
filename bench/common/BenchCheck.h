#pragma once

// Shared harness of the bench programs. Each program registers Google Benchmark cases
// for its own code and for a baseline measured in the same run, then names the figures
// it checks. Run without --check it is a plain Google Benchmark program; with --check it
// runs every case, prints one line per figure and exits non-zero when one misses:
//
//   NAME ratio=R target>=T [rounds=R1,R2,...] [MISSED]     (our speed over the baseline's)
//   NAME slowdown=R target<=T [rounds=R1,R2,...] [MISSED]  (our time over the baseline's)
//
// A figure of two separate cases is the median of --check_rounds rounds (default 15): the
// run of every case, then rounds in which its two cases run right after each other,
// taking turns at going first; with --check, a case that Google Benchmark times runs for
// 0.1 s at least (--benchmark_min_time) unless the command line says otherwise. A figure of counters is measured in alternation inside
// its one case (alternateRounds), as the median of its rounds' ratios too
// (AlternatingTimes::firstPaired). The table is in colour only on a terminal.
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Figure {
    std::string name;
    std::string ours;      // benchmark name of our implementation (a counter name when `run` is set)
    std::string baseline;  // benchmark name of the baseline (a counter name when `run` is set)
    double target;
    bool isSlowdown;       // false: ratio = ours' speed / baseline's speed
    std::string run;       // set: both sides are counters of this one benchmark run (rates; times for a slowdown)
};

// Registers a figure checked with --check.
void addRatio(std::string name, std::string ours, std::string baseline, double minRatio);
void addSlowdown(std::string name, std::string ours, std::string baseline, double maxSlowdown);

// Registers a figure read from two rate counters (higher is faster) of one benchmark
// run, typically one that measured both sides with alternateRounds():
// ratio = counter `ours` / counter `baseline`.
void addCounterRatio(std::string name, std::string run, std::string ours, std::string baseline, double minRatio);

// Registers a figure read from two time counters (seconds, lower is faster) of one
// benchmark run: slowdown = counter `ours` / counter `baseline`.
void addCounterSlowdown(std::string name, std::string run, std::string ours, std::string baseline, double maxSlowdown);

// Wall-clock seconds per round of each side, and how the two compare.
struct AlternatingTimes {
    double firstMedian;
    double secondMedian;
    // The median over the rounds of the first side's time over the second's in the same
    // round. The speed of a shared or virtual machine changes in stretches that last
    // several rounds (twofold on the machines this runs on), so each side's own median or
    // best round can come from another stretch than the other side's; the two runs of a
    // round follow each other and meet the same stretch.
    double pairedSlowdown;

    // The first side's time as it compares with the second's median: that median times
    // the paired slowdown. A figure of the first side against the second reads this.
    double firstPaired() const { return secondMedian * pairedSlowdown; }
};

// Runs `rounds` rounds of each workload in turn, swapping which goes first every round,
// and returns the round times of each. Two sides measured one after the other see
// different background load (disk flushes, other processes); measured in alternation they
// share the same time window, and the median drops the rounds a burst of load hit.
AlternatingTimes alternateRounds(int rounds, const std::function<void()>& first, const std::function<void()>& second);

// The same for sides that time themselves: each call returns the seconds of its own
// measured part (work before or after it, such as waiting for a clean state, is left out).
AlternatingTimes alternateTimedRounds(int rounds, const std::function<double()>& first,
                                      const std::function<double()>& second);

// For programs that run the service's code: its log and temporary files go to a scratch
// folder of this run (VL_PROGRAMDATA, VL_LOCALAPPDATA), never into the system's real
// folders, unless the caller set VL_PROGRAMDATA; the folder goes when the program ends.
// Call before anything logs.
void useScratchDataFolders();

// The program's main: runs the benchmarks and, with --check, the figures.
int main(int argc, char** argv);

} // namespace bench
