/*
 * Both draws take a single value from a generator that is seeded with one std::random_device
 * number and dropped on return.
 */
#include "shared/foundation/Random.h"

#include <random>

namespace {

std::mt19937 freshGenerator()
{
    std::random_device device;
    return std::mt19937(device());
}

} // namespace

bool randomBool()
{
    std::mt19937 generator = freshGenerator();
    return std::bernoulli_distribution(0.5)(generator);
}

std::uint32_t randomUInt()
{
    std::mt19937 generator = freshGenerator();
    return static_cast<std::uint32_t>(generator());
}
