#pragma once

#include "shared/foundation/MemBuffer.h"

#include <cstddef>
#include <string>

// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "="
// padding, as the operator's server and the desktop programs exchange it. Both functions
// keep no state and may be called from any thread.
namespace base64 {

// Encodes count bytes at data into 4 * ceil(count / 3) characters, padded with "=" and
// without line breaks. data may be null when count is 0.
std::string encode(const void* data, std::size_t count);

// Decodes at most count characters of text; a count of SIZE_MAX means text ends at its
// first zero byte. Decoding is lenient and never fails: characters outside the alphabet
// (white space, line breaks, "-", "_", bytes of 0x80 and above) are skipped, and the
// first "=" or zero byte ends the data. A final group of two or three characters gives
// one or two bytes; a single leftover character is dropped. The buffer's array holds
// detail::decodedSizeBound(count) bytes, of which size() are valid.
MemBuffer<0> decode(const char* text, std::size_t count);

namespace detail {

// floor(count * 3 / 4) + 1, computed without overflow for every count.
constexpr std::size_t decodedSizeBound(std::size_t count)
{
    return count / 4 * 3 + count % 4 * 3 / 4 + 1;
}

} // namespace detail
} // namespace base64
