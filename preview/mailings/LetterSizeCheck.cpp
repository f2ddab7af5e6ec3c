/*
 * Judges from a list of letter sizes whether one stands out, by a test that warns selects by
 * number. The tests keep no state and return false when there are too few sizes to compare.
 */
#include "preview/mailings/LetterSizeCheck.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace LetterSizeCheck {

// The names are literals, so the caller frees nothing, but it must check for null before printing.
const char* ruleName(int rule)
{
    switch (rule) {
    case STRICT:
        return "strict";
    case LOOSE:
        return "loose";
    case EXACT:
        return "exact";
    default:
        return nullptr;
    }
}

bool strictWarns(const std::vector<std::uint64_t>& sizes)
{
    const std::uint64_t n = sizes.size();
    if (n < 3)
        return false;
    std::uint64_t sum = 0;
    std::uint64_t sumSq = 0;
    for (const std::uint64_t x : sizes) {
        sum += x;
        sumSq += x * x;
    }
    // n * sum of squares is never below the square of the sum; the difference is exact
    // in integers, which keeps a set of equal sizes at a variance of exactly 0.
    const std::uint64_t spread = n * sumSq - sum * sum;
    if (spread == 0)
        return false;
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    // This is the sample deviation, divided by n - 1. Nine sizes of 2 and one of 12 give a spread
    // of 900, a mean of 3 and s of about 3.16; the threshold is 11 and 12 warns.
    const double s = std::sqrt(static_cast<double>(spread) / static_cast<double>((n - 1) * n));
    const auto threshold = static_cast<std::uint32_t>(mean + 2.7 * s);
    return *std::max_element(sizes.begin(), sizes.end()) > threshold;
}

bool looseWarns(const std::vector<std::uint64_t>& sizes)
{
    if (sizes.size() < 2)
        return false;
    std::vector<std::uint64_t> others = sizes;
    const auto largestAt = std::max_element(others.begin(), others.end());
    const std::uint64_t largest = *largestAt;
    // Just one copy of the largest is removed; an equal second one stays among the others and
    // counts towards their mode.
    others.erase(largestAt);
    std::map<std::uint64_t, std::uint64_t> counts;
    for (const std::uint64_t x : others)
        ++counts[x];
    // The map walks sizes upwards, so among equally frequent sizes the smallest wins.
    std::uint64_t mode = 0;
    std::uint64_t best = 0;
    for (const auto& [size, count] : counts)
        if (count > best) {
            best = count;
            mode = size;
        }
    std::uint64_t distance = 0;
    for (const std::uint64_t x : others)
        distance += x > mode ? x - mode : mode - x;
    // Multiplying before dividing keeps the fraction as long as possible. For 2, 2, 3 and 9 the
    // mode is 2 and the distance 1, so the limit is 2 + 3 + 3 / 3 = 6 and 9 warns.
    return largest >= mode + 3 + (3 * distance) / others.size();
}

bool exactWarns(const std::vector<std::uint64_t>& sizes)
{
    if (sizes.size() < 2)
        return false;
    return std::any_of(sizes.begin() + 1, sizes.end(), [&](std::uint64_t x) { return x != sizes.front(); });
}

bool warns(int rule, const std::vector<std::uint64_t>& sizes)
{
    switch (rule) {
    case STRICT:
        return strictWarns(sizes);
    case LOOSE:
        return looseWarns(sizes);
    case EXACT:
        return exactWarns(sizes);
    default:
        return false;
    }
}

} // namespace LetterSizeCheck
