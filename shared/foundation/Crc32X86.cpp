// CRC-32 by folding with carry-less multiplication (PCLMULQDQ): four 128-bit lanes fold
// 64 bytes a step, then fold into one lane, reduce it to 64 bits and, by Barrett's
// method, to the 32-bit remainder. The constants are powers of x modulo the polynomial,
// in the bit-reflected domain the zip CRC uses. Compiled for those instructions only
// here and called only after CPUID reported them.
#include "shared/foundation/Crc32.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

#define VL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

namespace Compress::detail {
namespace {

bool cpuHasCarrylessMultiply()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool pclmul = (ecx & (1u << 1)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    return pclmul && sse41;
}

// Each constant is x^n mod P, shifted and bit-reflected as the folding of reflected data
// needs. x^(4*128+32) and x^(4*128-32): fold a lane over the three that follow it.
alignas(16) constexpr std::uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
// x^(128+32) and x^(128-32): fold a lane over the next one.
alignas(16) constexpr std::uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
// x^64: from 96 bits to 64.
alignas(16) constexpr std::uint64_t kFold64[2] = {0x0163cd6124, 0};
// P itself and its Barrett quotient x^64 / P.
alignas(16) constexpr std::uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

VL_CLMUL_TARGET inline __m128i load(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// lane * x^k mod P, added to `next`: the low and high halves are moved by the two constants.
VL_CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

VL_CLMUL_TARGET std::uint32_t crc32Folding(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    size -= 64;

    const __m128i fold4 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    for (; size >= 64; data += 64, size -= 64) {
        x1 = fold(x1, fold4, load(data));
        x2 = fold(x2, fold4, load(data + 16));
        x3 = fold(x3, fold4, load(data + 32));
        x4 = fold(x4, fold4, load(data + 48));
    }

    const __m128i fold1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    x1 = fold(x1, fold1, x2);
    x1 = fold(x1, fold1, x3);
    x1 = fold(x1, fold1, x4);
    for (; size >= 16; data += 16, size -= 16)
        x1 = fold(x1, fold1, load(data));

    // 128 bits to 96, then to 64.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold1, 0x10));
    const __m128i fold64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), _mm_srli_si128(x1, 4));

    // Barrett reduction to the 32-bit remainder.
    const __m128i barrett = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, quotient), 1));
}

} // namespace

Crc32Blocks crc32BlocksAccelerated()
{
    static const bool available = cpuHasCarrylessMultiply();
    return available ? &crc32Folding : nullptr;
}

} // namespace Compress::detail

#else

namespace Compress::detail {
Crc32Blocks crc32BlocksAccelerated() { return nullptr; }
} // namespace Compress::detail

#endif
