// SHA-1 and SHA-256 block functions on the x86 SHA extensions. They are compiled for
// those instructions only here and called only after CPUID reported them.
#include "shared/foundation/ShaBlocks.h"
#include "shared/foundation/ShaConstants.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include <utility>

// The target attribute permits the SHA and SSE intrinsics in the marked functions without raising
// the instruction set of the whole file. The inlined helpers carry the same targets as their
// callers, because the compiler refuses to inline across a mismatch.
#define VL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define VL_SHA_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

namespace Encrypt::detail {
namespace {

// SSSE3 and SSE4.1 are checked along with SHA because the block functions also use byte shuffles,
// alignr, blend and extract. A CPU that lacks one of the CPUID leaves counts as having no support.
bool cpuHasShaExtensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

// One group of four SHA-1 rounds, I = 0..19. The message words live in m[0..3]
// (rotating); e[0]/e[1] alternate as the round input and the saved A.
template <int I>
VL_SHA_INLINE void sha1Group(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4], const unsigned char* data,
                             __m128i mask)
{
    // Even groups take their input from e[0], odd ones from e[1]. Group 19 therefore saves its
    // starting ABCD in e[0], where the end of the block expects it.
    constexpr int in = I & 1;
    constexpr int out = in ^ 1;
    if constexpr (I < 4)
        m[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * I)), mask);
    // At the start of a block e[0] already holds E itself. Later groups hold a saved ABCD instead,
    // and sha1nexte rotates its A by 30 to obtain E before adding the words.
    if constexpr (I == 0)
        e[in] = _mm_add_epi32(e[in], m[0]);
    else
        e[in] = _mm_sha1nexte_epu32(e[in], m[I % 4]);
    e[out] = abcd;
    // Last step for the words of the next group: group 3 completes words 16 to 19 in m[0], and
    // group 18 the final four, 76 to 79.
    if constexpr (I >= 3 && I <= 18)
        m[(I + 1) % 4] = _mm_sha1msg2_epu32(m[(I + 1) % 4], m[I % 4]);
    // I / 5 selects the round function and constant, which change every 20 rounds: group 5 begins
    // at round 20 and gets 1.
    abcd = _mm_sha1rnds4_epu32(abcd, e[in], I / 5);
    // First step for the words used three groups later, so group 16 is the last that needs it. The
    // xor below is the middle step, for two groups later.
    if constexpr (I >= 1 && I <= 16)
        m[(I + 3) % 4] = _mm_sha1msg1_epu32(m[(I + 3) % 4], m[I % 4]);
    if constexpr (I >= 2 && I <= 17)
        m[(I + 2) % 4] = _mm_xor_si128(m[(I + 2) % 4], m[I % 4]);
}

// The fold over the comma operator runs the groups strictly from left to right, which the rotating
// message words depend on.
template <int... I>
VL_SHA_INLINE void sha1AllGroups(std::integer_sequence<int, I...>, __m128i& abcd, __m128i (&e)[2], __m128i (&m)[4],
                                 const unsigned char* data, __m128i mask)
{
    (sha1Group<I>(abcd, e, m, data, mask), ...);
}

VL_SHA_TARGET void sha1BlocksShaNi(std::uint32_t state[5], const unsigned char* data, std::size_t blocks)
{
    // Reverses all 16 bytes, which makes the words big-endian and also puts the first word in the
    // highest lane, where the SHA-1 instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E sits in the highest lane, the one sha1nexte works on.
    __m128i e[2] = {_mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0), _mm_setzero_si128()};
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e[0];
        __m128i m[4];
        sha1AllGroups(std::make_integer_sequence<int, 20>{}, abcd, e, m, data, mask);
        // e[0] holds ABCD from before the last four rounds. Its A rotated by 30 is the final E,
        // and the same instruction adds the E saved at the start of the block.
        e[0] = _mm_sha1nexte_epu32(e[0], eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e[0], 3));
}

// One group of four SHA-256 rounds, I = 0..15, message words rotating in m[0..3].
template <int I>
VL_SHA_INLINE void sha256Group(__m128i& s0, __m128i& s1, __m128i (&m)[4], const unsigned char* data, __m128i mask)
{
    if constexpr (I < 4)
        m[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * I)), mask);
    // The aligned load requires kSha256K to start on a 16-byte boundary.
    __m128i msg = _mm_add_epi32(m[I % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * I)));
    // Two rounds use the low two words of msg. The result is the new ABEF, while the old ABEF in
    // s0 becomes the new CDGH, so the second call swaps the operands and the roles are restored.
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    if constexpr (I >= 3 && I <= 14) {
        // Extracts the words seven back: in group 3 these are w[9] to w[12], needed for w[16] to
        // w[19].
        const __m128i tmp = _mm_alignr_epi8(m[I % 4], m[(I + 3) % 4], 4);
        m[(I + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(I + 1) % 4], tmp), m[I % 4]);
    }
    // Moves the upper two words down for the second pair of rounds.
    msg = _mm_shuffle_epi32(msg, 0x0E);
    s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
    if constexpr (I >= 1 && I <= 12)
        m[(I + 3) % 4] = _mm_sha256msg1_epu32(m[(I + 3) % 4], m[I % 4]);
}

template <int... I>
VL_SHA_INLINE void sha256AllGroups(std::integer_sequence<int, I...>, __m128i& s0, __m128i& s1, __m128i (&m)[4],
                                   const unsigned char* data, __m128i mask)
{
    (sha256Group<I>(s0, s1, m, data, mask), ...);
}

VL_SHA_TARGET void sha256BlocksShaNi(std::uint32_t state[8], const unsigned char* data, std::size_t blocks)
{
    // Swaps the bytes within each 32-bit word and keeps the word order, unlike the SHA-1 mask.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);      // CDAB
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);   // EFGH
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);                                                             // ABEF
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);                                                                  // CDGH
    // The state stays in ABEF/CDGH order between blocks, so it is rearranged just once on entry
    // and once on exit.
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i s0Save = s0;
        const __m128i s1Save = s1;
        __m128i m[4];
        sha256AllGroups(std::make_integer_sequence<int, 16>{}, s0, s1, m, data, mask);
        s0 = _mm_add_epi32(s0, s0Save);
        s1 = _mm_add_epi32(s1, s1Save);
    }
    tmp = _mm_shuffle_epi32(s0, 0x1B);       // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);        // DCHG
    s0 = _mm_blend_epi16(tmp, s1, 0xF0);     // DCBA
    s1 = _mm_alignr_epi8(s1, tmp, 8);        // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

} // namespace

Sha1Blocks sha1BlocksAccelerated()
{
    // Initialised on the first call, also when several threads arrive together, so CPUID is not
    // queried again here.
    static const bool available = cpuHasShaExtensions();
    return available ? &sha1BlocksShaNi : nullptr;
}

Sha256Blocks sha256BlocksAccelerated()
{
    static const bool available = cpuHasShaExtensions();
    return available ? &sha256BlocksShaNi : nullptr;
}

} // namespace Encrypt::detail

#else

namespace Encrypt::detail {
// Null makes the selection below fall back to the portable functions.
Sha1Blocks sha1BlocksAccelerated() { return nullptr; }
Sha256Blocks sha256BlocksAccelerated() { return nullptr; }
} // namespace Encrypt::detail

#endif

namespace Encrypt::detail {

Sha1Blocks sha1Blocks()
{
    static const Sha1Blocks chosen = sha1BlocksAccelerated() ? sha1BlocksAccelerated() : &sha1BlocksPortable;
    return chosen;
}

Sha256Blocks sha256Blocks()
{
    static const Sha256Blocks chosen = sha256BlocksAccelerated() ? sha256BlocksAccelerated() : &sha256BlocksPortable;
    return chosen;
}

} // namespace Encrypt::detail
