#include "shared/foundation/Base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so three input bytes take two look-ups.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> kPairs = [] {
    std::array<CharPair, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}();

// What a text character means to the decoder: its 6-bit value, or one of these.
constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kStop = 0x80;

constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> cls{};
    cls.fill(kSkip);
    for (std::uint8_t v = 0; v < 64; ++v)
        cls[static_cast<unsigned char>(kAlphabet[v])] = v;
    cls['='] = kStop;
    cls[0] = kStop;
    return cls;
}();

// The value of a character already shifted to its place in a 4-character group; a
// character outside the alphabet sets kBadGroup, which no 24-bit group value reaches.
constexpr std::uint32_t kBadGroup = 0x80000000u;

constexpr std::array<std::uint32_t, 256> shiftedTable(int shift)
{
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = kClass[c] < 64 ? std::uint32_t{kClass[c]} << shift : kBadGroup;
    return table;
}

constexpr auto kAt0 = shiftedTable(18);
constexpr auto kAt1 = shiftedTable(12);
constexpr auto kAt2 = shiftedTable(6);
constexpr auto kAt3 = shiftedTable(0);

// Writes the 3 bytes of a 24-bit group, most significant first. It stores 4 bytes: the
// decode bound leaves one byte of room behind every complete group.
inline void storeGroup(unsigned char* out, std::uint32_t group)
{
    std::uint32_t bytes = group << 8;
    if constexpr (std::endian::native == std::endian::little)
        bytes = __builtin_bswap32(bytes);
    std::memcpy(out, &bytes, sizeof bytes);
}

// Decodes whole groups of four alphabet characters until the text ends or a group holds
// anything else; in is left at the start of that group.
inline unsigned char* decodeGroups(const unsigned char*& in, const unsigned char* end, unsigned char* out)
{
    while (end - in >= 8) {
        std::uint32_t first = kAt0[in[0]] | kAt1[in[1]] | kAt2[in[2]] | kAt3[in[3]];
        std::uint32_t second = kAt0[in[4]] | kAt1[in[5]] | kAt2[in[6]] | kAt3[in[7]];
        if ((first | second) & kBadGroup)
            break;
        storeGroup(out, first);
        storeGroup(out + 3, second);
        in += 8;
        out += 6;
    }
    while (end - in >= 4) {
        std::uint32_t group = kAt0[in[0]] | kAt1[in[1]] | kAt2[in[2]] | kAt3[in[3]];
        if (group & kBadGroup)
            break;
        storeGroup(out, group);
        in += 4;
        out += 3;
    }
    return out;
}

} // namespace

std::string encode(const void* data, std::size_t count)
{
    std::string text;
    std::size_t groups = count / 3 + (count % 3 != 0);
    if (groups > text.max_size() / 4)
        throw std::length_error("base64::encode: input too large");
    text.resize(groups * 4);

    const auto* in = static_cast<const unsigned char*>(data);
    char* out = text.data();
    for (std::size_t n = count / 3; n > 0; --n, in += 3, out += 4) {
        std::uint32_t group = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        std::memcpy(out, kPairs[group >> 12].data(), 2);
        std::memcpy(out + 2, kPairs[group & 0xFFF].data(), 2);
    }
    switch (count % 3) {
    case 1:
        out[0] = kAlphabet[in[0] >> 2];
        out[1] = kAlphabet[(in[0] & 0x03) << 4];
        out[2] = '=';
        out[3] = '=';
        break;
    case 2:
        out[0] = kAlphabet[in[0] >> 2];
        out[1] = kAlphabet[(in[0] & 0x03) << 4 | in[1] >> 4];
        out[2] = kAlphabet[(in[1] & 0x0F) << 2];
        out[3] = '=';
        break;
    }
    return text;
}

MemBuffer<0> decode(const char* text, std::size_t count)
{
    if (count == SIZE_MAX)
        count = std::strlen(text);
    MemBuffer<0> bytes;
    bytes.resizeNoCopy(detail::decodedSizeBound(count));

    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = in + count;
    unsigned char* out = bytes.data();
    std::uint32_t pending = 0;
    int pendingCount = 0;

    // Whole groups go through the fast path; a group with anything outside the alphabet
    // is taken character by character until a group completes again.
    bool stopped = false;
    while (!stopped) {
        out = decodeGroups(in, end, out);
        if (in == end)
            break;
        do {
            std::uint8_t cls = kClass[*in++];
            if (cls < 64) {
                pending = pending << 6 | cls;
                if (++pendingCount == 4) {
                    storeGroup(out, pending);
                    out += 3;
                    pending = 0;
                    pendingCount = 0;
                }
            } else if (cls == kStop) {
                stopped = true;
            }
        } while (!stopped && pendingCount != 0 && in != end);
        if (in == end)
            break;
    }

    if (pendingCount == 2) {
        *out++ = static_cast<unsigned char>(pending >> 4);
    } else if (pendingCount == 3) {
        *out++ = static_cast<unsigned char>(pending >> 10);
        *out++ = static_cast<unsigned char>(pending >> 2);
    }
    bytes.resize(static_cast<std::uint64_t>(out - bytes.data()));
    return bytes;
}

} // namespace base64
