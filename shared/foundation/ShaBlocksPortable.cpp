/*
 * Compresses whole message blocks into SHA-1, SHA-256 and SHA-512 chaining values with plain
 * integer arithmetic, so the result depends neither on the byte order of the CPU nor on the
 * alignment of the data. A block is loaded as big-endian words, expanded into the message
 * schedule, run through the rounds on working copies of the state, and the copies are then added
 * back into the state. The state carries over from block to block, so a message may be split
 * between calls at block boundaries, and zero blocks leave it unchanged. Padding is up to the
 * caller.
 */
#include "shared/foundation/ShaBlocks.h"
#include "shared/foundation/ShaConstants.h"

namespace Encrypt::detail {
namespace {

// The rotations need n between 1 and the word width minus 1: for n = 0 the opposite shift would
// equal the width, which is undefined.
inline std::uint32_t rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint64_t rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline std::uint32_t load32be(const unsigned char* p)
{
    // The casts come before the shifts because a byte promotes to signed int, where a value from
    // 0x80 up shifted by 24 would not fit. The bytes 61 62 63 80 give 0x61626380.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline std::uint64_t load64be(const unsigned char* p)
{
    return (std::uint64_t(load32be(p)) << 32) | load32be(p + 4);
}

} // namespace

void sha1BlocksPortable(std::uint32_t state[5], const unsigned char* data, std::size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        // Sixteen words are enough for 80 rounds: the schedule looks back at most 16 words, so a
        // new word can replace the oldest.
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load32be(data + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // The caller computes f from b, c and d before the lambda body shifts the working
        // variables, so f belongs to the state before the round.
        auto round = [&](int i, std::uint32_t f, std::uint32_t k) {
            std::uint32_t wi;
            if (i < 16) {
                wi = w[i];
            } else {
                // Modulo 16 the indexes mean i-3, i-8, i-14 and i-16. Round 16 thus mixes w[13],
                // w[8], w[2] and w[0] and stores the result in w[0].
                wi = rotl32(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
                w[i & 15] = wi;
            }
            const std::uint32_t t = rotl32(a, 5) + f + e + k + wi;
            // The moves run from e back to a, so each value is read before it is overwritten.
            e = d;
            d = c;
            c = rotl32(b, 30);
            b = a;
            a = t;
        };
        for (int i = 0; i < 20; ++i)
            round(i, (b & c) | (~b & d), 0x5a827999);
        for (int i = 20; i < 40; ++i)
            round(i, b ^ c ^ d, 0x6ed9eba1);
        for (int i = 40; i < 60; ++i)
            round(i, (b & c) | (b & d) | (c & d), 0x8f1bbcdc);
        for (int i = 60; i < 80; ++i)
            round(i, b ^ c ^ d, 0xca62c1d6);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

void sha256BlocksPortable(std::uint32_t state[8], const unsigned char* data, std::size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = load32be(data + 4 * i);
        // The schedule is expanded completely before the rounds. Word 16, for example, comes from
        // w[0], w[1], w[9] and w[14].
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
            // Where a bit of e is 1 the result takes the bit of f, otherwise that of g.
            const std::uint32_t ch = (e & f) ^ (~e & g);
            // The unsigned sums wrap modulo 2^32, as the algorithm requires.
            const std::uint32_t t1 = h + s1 + ch + kSha256K[i] + w[i];
            const std::uint32_t s0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

void sha512BlocksPortable(std::uint64_t state[8], const unsigned char* data, std::size_t blocks)
{
    for (; blocks > 0; --blocks, data += 128) {
        std::uint64_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = load64be(data + 8 * i);
        // Same recurrence as in SHA-256, but on 64-bit words, with other rotations and 80 words,
        // one for each round.
        for (int i = 16; i < 80; ++i) {
            const std::uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
            const std::uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 80; ++i) {
            const std::uint64_t s1 = rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41);
            const std::uint64_t ch = (e & f) ^ (~e & g);
            const std::uint64_t t1 = h + s1 + ch + kSha512K[i] + w[i];
            const std::uint64_t s0 = rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39);
            const std::uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint64_t t2 = s0 + maj;
            h = g;
            g = f;
            f = e;
            // This needs the old d and the next line the old c, so the order of these assignments
            // must stay.
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

} // namespace Encrypt::detail
