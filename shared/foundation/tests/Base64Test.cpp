#include "platform/process/ChildProcess.h"
#include "shared/foundation/Base64.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string toString(const MemBuffer<0>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

std::string decodeToString(const std::string& text)
{
    return toString(base64::decode(text.data(), text.size()));
}

std::string randomBytes(std::mt19937& generator, std::size_t count)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(generator));
    return bytes;
}

// Runs the coreutils base64 program on a file with the given line width and returns
// what it writes to its standard output. No shell is involved; the run is bounded.
std::string coreutilsBase64(const std::filesystem::path& file, int width)
{
    const std::string widthArg = "-w" + std::to_string(width);
    const std::string fileArg = file.string();
    const char* const argv[] = {"base64", widthArg.c_str(), "--", fileArg.c_str(), nullptr};
    const platform::CommandResult result = platform::runCommand(argv, std::chrono::seconds(20));
    if (result.exitCode != 0)
        throw std::runtime_error("base64 failed on " + fileArg);
    return result.output;
}

// Lengths around every padding case, a line of 57 bytes (76 characters), and blocks
// large enough to pass through the decoder's fast path many times.
std::vector<std::size_t> interestingLengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 20; ++n)
        lengths.push_back(n);
    for (std::size_t n : {47, 48, 49, 56, 57, 58, 255, 256, 1000, 4097, 65536, 100001})
        lengths.push_back(n);
    return lengths;
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    struct Vector {
        const char* bytes;
        const char* text;
    };
    const Vector vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.bytes);
        EXPECT_EQ(base64::encode(v.bytes, std::strlen(v.bytes)), v.text);
        EXPECT_EQ(decodeToString(v.text), v.bytes);
    }
    EXPECT_EQ(base64::encode(nullptr, 0), "");
}

// The whole alphabet in order, every bit pattern of the last group and bytes of 0x80 and
// above, which a signed char would turn into wrong table indexes.
TEST(Base64, AlphabetAndHighBytes)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string bytes = decodeToString(alphabet);
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(base64::encode(bytes.data(), bytes.size()), alphabet);

    const unsigned char high[] = {0xFF, 0xFE, 0x80, 0xFB, 0xEF, 0xBE};
    EXPECT_EQ(base64::encode(high, sizeof high), "//6A++++");
    EXPECT_EQ(base64::encode(high, 1), "/w==");
    EXPECT_EQ(base64::encode(high, 2), "//4=");
}

TEST(Base64, MatchesCoreutilsAndDecodesItsWrappedOutput)
{
    testfs::TempDir dir;
    std::mt19937 generator(20240611);
    for (std::size_t length : interestingLengths()) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string bytes = randomBytes(generator, length);
        const std::filesystem::path file = dir.path() / "data.bin";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good());
        }
        const std::string text = base64::encode(bytes.data(), bytes.size());
        EXPECT_EQ(text, coreutilsBase64(file, 0));
        EXPECT_EQ(decodeToString(text), bytes);
        for (int width : {76, 64}) {
            SCOPED_TRACE("width " + std::to_string(width));
            const std::string wrapped = coreutilsBase64(file, width);
            if (length > 57) {
                ASSERT_NE(wrapped.find('\n'), wrapped.size() - 1) << "expected several lines";
            }
            EXPECT_EQ(decodeToString(wrapped), bytes);
        }
    }
}

TEST(Base64, DecodingIsLenient)
{
    struct Case {
        const char* name;
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"single character dropped", "Z", ""},
        {"two characters give one byte", "Zm", "f"},
        {"three characters give two bytes", "Zm9", "fo"},
        {"five characters drop the last", "Zm9vY", "foo"},
        {"no padding needed", "Zm9vYg", "foob"},
        {"line breaks", "Zm9v\nYmFy\r\n", "foobar"},
        {"white space anywhere", " Z m9\tv Ym\vF\fy ", "foobar"},
        {"url-safe characters skipped", "Zm-9v_YmFy", "foobar"},
        {"high bytes skipped", "Zm\x80\xff" "9vY\xc3\xa9mFy", "foobar"},
        {"control characters skipped", "\x01Zm9v\x1f\x7fYmFy", "foobar"},
        {"text after = ignored", "Zm9v=YmFy", "foo"},
        {"text after padding ignored", "Zm9vYg==Zm9v", "foob"},
        {"= inside a group ends it", "Zm=9v", "f"},
        {"only padding", "====", ""},
        {"zero byte ends the text", std::string("Zm9v\0YmFy", 9), "foo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeToString(c.text), c.bytes);
    }
}

// Every character outside the alphabet, other than "=" and the zero byte, is skipped
// wherever it stands, also between the groups that the decoder takes whole.
TEST(Base64, EveryForeignCharacterIsSkippedAnywhere)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 generator(7);
    const std::string bytes = randomBytes(generator, 300);
    const std::string text = base64::encode(bytes.data(), bytes.size());
    std::uniform_int_distribution<std::size_t> gap(0, 9);
    for (int c = 1; c < 256; ++c) {
        if (c == '=' || alphabet.find(static_cast<char>(c)) != std::string::npos)
            continue;
        SCOPED_TRACE("character " + std::to_string(c));
        std::string noisy;
        for (char t : text) {
            if (t == '=')
                break;
            noisy.append(gap(generator) == 0 ? 2 : 0, static_cast<char>(c));
            noisy.push_back(t);
        }
        noisy.push_back(static_cast<char>(c));
        EXPECT_EQ(decodeToString(noisy), bytes);
    }
}

TEST(Base64, CountBoundsTheText)
{
    // SIZE_MAX reads up to the zero byte.
    EXPECT_EQ(toString(base64::decode("Zm9vYmFy", SIZE_MAX)), "foobar");
    EXPECT_EQ(toString(base64::decode("", SIZE_MAX)), "");

    // An explicit count reads no further, with no zero byte behind the text.
    const std::array<char, 8> unterminated = {'Z', 'm', '9', 'v', 'Y', 'm', 'F', 'y'};
    EXPECT_EQ(toString(base64::decode(unterminated.data(), 4)), "foo");
    EXPECT_EQ(toString(base64::decode(unterminated.data(), 6)), "foob");
    EXPECT_EQ(toString(base64::decode(unterminated.data(), 7)), "fooba");
    EXPECT_EQ(toString(base64::decode(unterminated.data(), unterminated.size())), "foobar");
    EXPECT_EQ(toString(base64::decode(nullptr, 0)), "");
}

// count * 3 wraps around for counts above SIZE_MAX / 3; a bound computed that way would
// be tiny and the decoder would write past it.
TEST(Base64, DecodeBoundDoesNotOverflow)
{
    const std::size_t counts[] = {0, 1, 2, 3, 4, 5, 76, 77, SIZE_MAX / 3, SIZE_MAX / 3 + 1, SIZE_MAX - 1, SIZE_MAX};
    for (std::size_t count : counts) {
        SCOPED_TRACE(count);
        unsigned __int128 exact = static_cast<unsigned __int128>(count) * 3 / 4 + 1;
        EXPECT_EQ(base64::detail::decodedSizeBound(count), static_cast<std::size_t>(exact));
    }
    // A caller's count far beyond its zero-terminated text: the bound cannot be
    // allocated, which fails cleanly instead of overrunning a small array.
    EXPECT_THROW(base64::decode("Zm9vYmFy", SIZE_MAX / 3 + 1), std::bad_alloc);
}

TEST(Base64, RandomRoundTrips)
{
    std::mt19937 generator(99);
    std::uniform_int_distribution<std::size_t> length(0, 2000);
    for (int i = 0; i < 200; ++i) {
        const std::string bytes = randomBytes(generator, length(generator));
        const std::string text = base64::encode(bytes.data(), bytes.size());
        ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        ASSERT_EQ(decodeToString(text), bytes) << "length " << bytes.size();
    }
}
