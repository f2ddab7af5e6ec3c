#include "shared/foundation/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace Compress {
namespace {

// Below this the folding's set-up costs more than it saves.
constexpr std::size_t kFoldingMinimum = 64;

// zlib takes its length as z_size_t; fed in pieces that any z_size_t holds.
std::uint32_t zlibCrc(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t piece = std::min<std::size_t>(size, UINT_MAX);
        crc = static_cast<std::uint32_t>(crc32_z(crc, data, static_cast<z_size_t>(piece)));
        data += piece;
        size -= piece;
    }
    return crc;
}

} // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    static const detail::Crc32Blocks folding = detail::crc32BlocksAccelerated();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (folding && size >= kFoldingMinimum) {
        const std::size_t blocks = size & ~std::size_t{15};
        crc = ~folding(~crc, bytes, blocks);
        bytes += blocks;
        size -= blocks;
    }
    return zlibCrc(crc, bytes, size);
}

} // namespace Compress
