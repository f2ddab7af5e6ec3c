#include "shared/foundation/Random.h"

#include <gtest/gtest.h>

#include <set>

// Every call draws a fresh seed, so repeated calls must not repeat one value, and the
// draws must reach the whole range. The bounds below fail by chance with a probability
// far below 1e-15.

TEST(Random, UIntDiffersBetweenCallsAndCoversTheHighBits)
{
    std::set<std::uint32_t> seen;
    std::uint32_t allOr = 0;
    std::uint32_t allAnd = ~0u;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t value = randomUInt();
        seen.insert(value);
        allOr |= value;
        allAnd &= value;
    }
    EXPECT_GE(seen.size(), 60u);
    EXPECT_EQ(allOr, ~0u);
    EXPECT_EQ(allAnd, 0u);
}

TEST(Random, BoolIsAFairCoin)
{
    const int draws = 2000;
    int trues = 0;
    for (int i = 0; i < draws; ++i)
        trues += randomBool() ? 1 : 0;
    // Mean 1000, standard deviation about 22: 200 is nine deviations.
    EXPECT_GT(trues, 800);
    EXPECT_LT(trues, 1200);
}
