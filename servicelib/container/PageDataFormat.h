#pragma once

// The page-data format in which pages are stored and carried (docs/formats/page-data.md):
//
//   0   3  'T' 'E' 'Z'
//   3   8  uncompressed size, unsigned 64-bit little-endian
//   11  …  zlib stream (header, deflate data, Adler-32) at level 1
//
// Data that does not begin with the three letters is an uncompressed page.
#include <cstddef>
#include <cstdint>

namespace pagedata {

inline constexpr unsigned char kMagic[3] = {'T', 'E', 'Z'};
inline constexpr std::size_t kMagicSize = 3;
inline constexpr std::size_t kSizeOffset = 3;
inline constexpr std::size_t kHeaderSize = 11;
inline constexpr int kCompressionLevel = 1;

// Deflate never expands more than about 1032:1, so a stored size above this bound cannot
// belong to a stream of that many compressed bytes; the decoder refuses it before it
// allocates anything.
inline constexpr std::uint64_t kMaxExpansion = 1032;
inline constexpr std::uint64_t kExpansionSlack = 1024;

// No page comes near this; a larger stored size is damage, whatever the stream behind it.
inline constexpr std::uint64_t kMaxStoredSize = 256ull << 20;

inline constexpr std::uint64_t maxPlausibleSize(std::uint64_t compressedBytes)
{
    return compressedBytes * kMaxExpansion + kExpansionSlack;
}

} // namespace pagedata
