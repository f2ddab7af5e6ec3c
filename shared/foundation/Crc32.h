#pragma once

// The CRC-32 of zip archives and of the mailing container (the reflected polynomial
// 0xEDB88320, as zlib's crc32_z): the same value, continued the same way, computed with
// the CPU's carry-less multiplication where it has it. Every byte that is unpacked or
// stored passes through it once, so it must not cost more than reading the byte.
#include <cstddef>
#include <cstdint>

namespace Compress {

// The CRC-32 of `size` bytes continued from `crc` (0 to start), as crc32_z(crc, data, size).
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

namespace detail {

// The folding part on carry-less multiplication: whole 16-byte blocks, at least four, of
// `data`, continued from the uninverted register `crc`; the uninverted register after
// them. Null when the CPU lacks the instructions.
using Crc32Blocks = std::uint32_t (*)(std::uint32_t crc, const unsigned char* data, std::size_t size);
Crc32Blocks crc32BlocksAccelerated();

} // namespace detail
} // namespace Compress
