#pragma once

#include <cstdint>

// Fixed-width little-endian numbers of the container and page-data formats, read and
// written byte by byte so that alignment and host order never matter.
namespace le {

inline void putU64(unsigned char* out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint64_t getU64(const unsigned char* in)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

inline std::uint32_t getU32(const unsigned char* in)
{
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

inline std::int64_t getI64(const unsigned char* in) { return static_cast<std::int64_t>(getU64(in)); }

} // namespace le
