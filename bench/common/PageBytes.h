#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace bench {

// Page-like bytes: compressible about as well as rendered page data.
inline std::vector<unsigned char> pageLikeBytes(std::size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i % 7 == 0) ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(i / 97);
    return bytes;
}

} // namespace bench
