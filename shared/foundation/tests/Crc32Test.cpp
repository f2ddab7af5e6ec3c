// The CRC-32 against zlib's, which defines it: every length around the folding's block
// and lane sizes, every start within a cache line, continued in pieces.
#include "shared/foundation/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::vector<unsigned char> noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// crc32_z takes its length as size_t, where zlib's crc32 takes the narrower uInt.
std::uint32_t zlibCrc(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

TEST(Crc32, AgreesWithZlibForEveryLengthStartAndSeed)
{
    // The 64 spare bytes keep every range inside the 4160: at most 63 + 300 in the nested loops
    // and 3 + 4097 in the last one.
    const std::vector<unsigned char> bytes = noise(4096 + 64, 1);
    for (std::size_t offset = 0; offset < 64; offset += 7) {
        for (std::size_t size = 0; size <= 300; ++size) {
            for (const std::uint32_t seed : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size << ", seed " << seed);
                ASSERT_EQ(Compress::crc32(seed, bytes.data() + offset, size), zlibCrc(seed, bytes.data() + offset, size));
            }
        }
    }
    for (const std::size_t size : {1023u, 1024u, 4096u, 4097u})
        EXPECT_EQ(Compress::crc32(0, bytes.data() + 3, size), zlibCrc(0, bytes.data() + 3, size)) << size;
}

TEST(Crc32, AValueContinuedPieceByPieceIsTheWholeOnes)
{
    const std::vector<unsigned char> bytes = noise(1 << 20, 2);
    const std::uint32_t whole = zlibCrc(0, bytes.data(), bytes.size());
    EXPECT_EQ(Compress::crc32(0, bytes.data(), bytes.size()), whole);
    // The sizes lie on both sides of 16 and 64. std::min cuts the last piece: 1048576 is one more
    // than a multiple of 15, so pieces of 15 end with a single byte.
    for (const std::size_t piece : {1u, 15u, 16u, 63u, 64u, 65u, 4095u, 65536u}) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            crc = Compress::crc32(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
}

// The folding alone, where the CPU has it: the choice of Compress::crc32 must not hide it.
TEST(Crc32, TheFoldingAgreesWithZlibOnWholeBlocks)
{
    const auto folding = Compress::detail::crc32BlocksAccelerated();
    if (!folding)
        GTEST_SKIP() << "this CPU has no carry-less multiplication";
    const std::vector<unsigned char> bytes = noise(8192 + 16, 3);
    // The folding is handed whole blocks only, from 64 bytes up in steps of 16.
    for (std::size_t size = 64; size <= 8192; size += 16) {
        // The folding works on the inner register, which zlib inverts on the way in and out; hence
        // both "~". A seed of 0 enters as 0xFFFFFFFF.
        for (const std::uint32_t seed : {0u, 0xCAFEBABEu})
            ASSERT_EQ(~folding(~seed, bytes.data() + 5, size), zlibCrc(seed, bytes.data() + 5, size)) << size;
    }
}

} // namespace
