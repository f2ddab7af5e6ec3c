#pragma once

#include <ctime>

namespace dbadmin {

// The sub-arguments of the clean (-c) option.
struct CleanArgs {
    bool all = false;
    bool allTypes = false;
    // Mailings received before this moment are erased; 0: no limit.
    std::time_t limit = 0;
};

// Reads them left to right (the last date counts); a usage error throws
// std::invalid_argument with the option's message. now: the moment +N counts back from.
CleanArgs readCleanArgs(int count, wchar_t** args, std::time_t now);

// Local midnight of the day N calendar days before the day of now.
std::time_t midnightDaysAgo(long days, std::time_t now);

} // namespace dbadmin
