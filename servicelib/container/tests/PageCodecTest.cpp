/*
 * Checks the page encoder against the decoder: what zipDbData writes must come back from
 * unzipDbData byte for byte, and malformed input must give an empty buffer and a log line. An
 * encoded page is the magic "TEZ", the page size as eight little-endian bytes, then a zlib stream.
 * The helpers read or overwrite that size, so a test can take a good encoding and spoil one field.
 * LogCapture is created before the call whose lines it has to catch.
 */
#include "servicelib/container/PageDataFormat.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"
#include "servicelib/container/tests/LogCapture.h"
#include "servicelib/container/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kDecodeFailed = "Failed to decompress data from db";
const char* const kSizeTooSmall = "Failed to decompress data from db. Size too small";

std::uint64_t storedSize(const SharedMemBuffer& encoded)
{
    std::uint64_t size = 0;
    // Starts at the most significant byte, the last one stored. For a page of 10000 bytes the
    // field begins 0x10 0x27, and the final two steps give 0x27, then 0x2710.
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | encoded.data()[pagedata::kSizeOffset + i];
    return size;
}

std::string withStoredSize(std::string encoded, std::uint64_t size)
{
    encoded.replace(pagedata::kSizeOffset, 8, u64le(size));
    return encoded;
}

TEST(PageCodec, RoundTripsAndWritesTheHeader)
{
    struct Case {
        const char* what;
        std::string page;
    };
    const Case cases[] = {
        {"empty page", std::string()},
        {"one byte", std::string("x")},
        {"noise", noiseBytes(70000, 1)},
        {"repetitive", std::string(300000, 'a') + noiseBytes(100, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SharedMemBuffer encoded = PageSaverI::zipDbData(c.page.data(), c.page.size());
        // Stops the test here if the header is incomplete, because storedSize reads its eight
        // bytes without checking the length.
        ASSERT_GE(encoded.size(), pagedata::kHeaderSize);
        EXPECT_EQ(textOf(encoded).substr(0, 3), "TEZ");
        EXPECT_EQ(storedSize(encoded), c.page.size());
        EXPECT_EQ(textOf(PageLoaderI::unzipDbData(encoded)), c.page);
        // The overload on a buffer encodes the same bytes.
        EXPECT_EQ(textOf(PageSaverI::zipDbData(bufferOf(c.page))), textOf(encoded));
    }
}

TEST(PageCodec, DataWithoutTheMagicPassesThroughUnchanged)
{
    // The explicit length 13 keeps the zero bytes, at which a plain literal would end after one
    // character. "TE" is shorter than the magic and "TEX" differs from it in the last letter.
    for (const std::string& raw : {std::string(), std::string("TE"), std::string("\x01\0\0\0 EMF page", 13),
                                  std::string("TEX and more bytes")}) {
        SCOPED_TRACE(raw);
        const SharedMemBuffer input = bufferOf(raw);
        const SharedMemBuffer output = PageLoaderI::unzipDbData(input);
        // The very same shared bytes, not a copy.
        EXPECT_EQ(output.shared(), input.shared());
        EXPECT_EQ(output.size(), input.size());
    }
}

TEST(PageCodec, MalformedHeadersGiveAnEmptyBufferAndTheirLine)
{
    const std::string page = noiseBytes(5000, 3) + std::string(5000, 'z');
    const std::string encoded = textOf(PageSaverI::zipDbData(page.data(), page.size()));
    struct Case {
        const char* what;
        std::string data;
        const char* line;
    };
    // The page has 10000 bytes, so "one too small" stores 9999 for a stream that inflates to one
    // byte more. "size cut short" has 10 bytes: the magic and seven of the eight size bytes.
    // substr(11) drops magic and size and keeps the stream.
    const Case cases[] = {
        {"magic alone", "TEZ", kSizeTooSmall},
        {"size cut short", std::string("TEZ\x10\0\0\0\0\0\0", 10), kSizeTooSmall},
        {"stored size one too small", withStoredSize(encoded, page.size() - 1), kDecodeFailed},
        {"stream cut short", encoded.substr(0, encoded.size() / 2), kDecodeFailed},
        {"not a zlib stream", "TEZ" + u64le(100) + "garbage bytes", kDecodeFailed},
        // Deflate cannot expand 12 bytes into a terabyte: refused before any allocation.
        {"stored size beyond any expansion", "TEZ" + u64le(1ull << 40) + std::string(12, '\0'), kDecodeFailed},
        {"stored size of 2^64 - 1", "TEZ" + u64le(~0ull) + encoded.substr(11), kDecodeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const SharedMemBuffer out = PageLoaderI::unzipDbData(bufferOf(c.data));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(out.data(), nullptr);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

TEST(PageCodec, StoredSizesNoPageReachesAreRefusedBeforeAnyAllocation)
{
    // Enough compressed bytes that deflate could in principle expand them that far: the
    // size alone is refused, with its own line.
    const std::string stream(5u << 20, 'x');
    // Deflate reaches about 1032 to 1, so 5 MiB could give some 5.4 GB, more than 4 GiB + 100. Cut
    // to 32 bits, the two sizes around 4 GiB would become 0 and 100 and look harmless, so the
    // check must use the full 64 bits.
    for (const std::uint64_t stored : std::initializer_list<std::uint64_t>{pagedata::kMaxStoredSize + 1, 4ull << 30,
                                                                           (4ull << 30) + 100, ~0ull}) {
        SCOPED_TRACE(stored);
        LogCapture log;
        const SharedMemBuffer out = PageLoaderI::unzipDbData(bufferOf("TEZ" + u64le(stored) + stream));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(log.contains("Failed to decompress data from db. Stored size " + std::to_string(stored) +
                                 " is too large"))
            << log.text();
    }
}

TEST(PageCodec, TheEncoderRefusesWhatTheDecoderWouldRefuse)
{
    // Never read: the size alone decides.
    const std::size_t size = pagedata::kMaxStoredSize + 1;
    // new without parentheses leaves the bytes uninitialised; std::make_unique would write zeros
    // through the whole block.
    const std::unique_ptr<unsigned char[]> page(new unsigned char[size]);
    LogCapture log;
    EXPECT_TRUE(PageSaverI::zipDbData(page.get(), size).empty());
    EXPECT_TRUE(log.contains("Failed to compress data for db. Size " + std::to_string(size) + " is too large")) << log.text();
}

TEST(PageCodec, LargerStoredSizeGivesTheBytesZlibProduced)
{
    // A stored size that overstates the content (but stays plausible) still decodes to
    // exactly the bytes of the stream.
    const std::string page(1000, 'q');
    const std::string encoded = textOf(PageSaverI::zipDbData(page.data(), page.size()));
    // The result has the 1000 bytes of the stream, not the 4000 of the header; a size that is too
    // small fails instead.
    EXPECT_EQ(textOf(PageLoaderI::unzipDbData(bufferOf(withStoredSize(encoded, 4000)))), page);
}

TEST(PageCodec, StoredSizeAtTheExpansionBoundIsAccepted)
{
    // The most compressible page there is must never be refused by the bound.
    const std::string page(4u << 20, '\0');
    const SharedMemBuffer encoded = PageSaverI::zipDbData(page.data(), page.size());
    // The bound takes the length of the stream alone, so the header is subtracted first.
    ASSERT_LE(page.size(), pagedata::maxPlausibleSize(encoded.size() - pagedata::kHeaderSize));
    EXPECT_EQ(PageLoaderI::unzipDbData(encoded).size(), page.size());
}

} // namespace
