#pragma once

// Shared harness of the bench programs. Each program registers Google Benchmark cases
// for its own code and for a baseline measured in the same run, then names the figures
// it checks. Run without --check it is a plain Google Benchmark program; with --check it
// runs every case, prints one line per figure and exits non-zero when one misses:
//
//   NAME ratio=R target>=T        (our speed over the baseline's)
//   NAME slowdown=R target<=T     (our time over the baseline's)
#include <string>
#include <vector>

namespace bench {

struct Figure {
    std::string name;
    std::string ours;      // benchmark name of our implementation
    std::string baseline;  // benchmark name of the baseline
    double target;
    bool isSlowdown;       // false: ratio = ours' speed / baseline's speed
};

// Registers a figure checked with --check.
void addRatio(std::string name, std::string ours, std::string baseline, double minRatio);
void addSlowdown(std::string name, std::string ours, std::string baseline, double maxSlowdown);

// The program's main: runs the benchmarks and, with --check, the figures.
int main(int argc, char** argv);

} // namespace bench
