#pragma once

#include <cstdint>

// Random draws for choices that must differ between runs and processes. Every call seeds
// a fresh 32-bit Mersenne Twister from std::random_device, so no state is shared between
// calls or threads. Not for secrets: the seed is only 32 bits.

// A fair coin.
bool randomBool();

// Uniform over the whole unsigned 32-bit range.
std::uint32_t randomUInt();
