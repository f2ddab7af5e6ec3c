// Images drawn much smaller than their bitmap are stored at the drawn size.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/emf/RecordTypes.h"
#include "platform/process/ChildProcess.h"
#include "printer/common/compress/DibScaler.h"
#include "printer/common/compress/tests/CompressFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace compresstest;
using vlprn::CVLCompressSess;

// The fields of a STRETCHDIBITS and its bitmap header.
struct Drawn {
    // This views the bytes of the page string and does not copy them, so that string must outlive
    // the struct.
    emf::ByteView record;
    // The offsets count from the start of the record, not of the page.
    uint32_t offBmi, cbBmi, offBits, cbBits;
    int32_t cxSrc, cySrc, width, height;
    uint16_t bitCount;
    uint32_t compression, sizeImage;
};

// Takes the first STRETCHDIBITS of the page and ignores later ones. A page without one throws,
// which ends the test at once instead of comparing empty fields.
Drawn drawnImage(const std::string& page)
{
    for (const emf::Record& r : allRecords(view(page))) {
        if (r.type != emf::rec::STRETCHDIBITS)
            continue;
        const emf::ByteView v = r.bytes;
        // The place of the bitmap header is itself stored in the record, so its fields are read
        // relative to this offset. The fields of the record have fixed places before byte 80.
        const uint32_t bmi = v.u32(48);
        return Drawn{v, bmi, v.u32(52), v.u32(56), v.u32(60), v.i32(40), v.i32(44), v.i32(bmi + 4), v.i32(bmi + 8),
                     v.u16(bmi + 14), v.u32(bmi + 16), v.u32(bmi + 20)};
    }
    throw std::runtime_error("no image on the page");
}

// Each call uses a new session, so there is no earlier page to refer to and a difference between
// input and output comes from this page alone.
std::string compressOne(const std::string& input)
{
    CVLCompressSess session;
    return compressAll(session, {input}).pages[0];
}

TEST(ImageReduction, ThirdOfA32BitImageBecomes24BitsOfTheDrawnSize)
{
    const std::string input = page(image(300, 300, 32, 100, 100));
    const std::string output = compressOne(input);
    // The page keeps its length although the bits shrink from 360,000 bytes to 30,000, so the
    // records behind the image keep their offsets.
    ASSERT_EQ(output.size(), input.size());
    const Drawn before = drawnImage(input);
    const Drawn after = drawnImage(output);
    EXPECT_EQ(after.record.size(), before.record.size());
    EXPECT_EQ(after.width, 100);
    EXPECT_EQ(after.height, 100);
    EXPECT_EQ(after.bitCount, 24);
    EXPECT_EQ(after.compression, 0u);
    EXPECT_EQ(after.cbBits, 100u * 300u);  // rows of 300 bytes, already a multiple of 4
    EXPECT_EQ(after.sizeImage, after.cbBits);
    EXPECT_EQ(after.cxSrc, 100);
    EXPECT_EQ(after.cySrc, 100);
    // The space freed by the smaller bitmap stays in the record and must be zeroed, or remains of
    // the old pixels would follow the new ones.
    for (size_t i = after.offBits + after.cbBits; i < after.record.size(); ++i)
        ASSERT_EQ(after.record.u8(i), 0) << "byte " << i << " after the bits";
    // Each pixel is the average of the 3 x 3 source pixels it covers.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{57, 12}, std::pair{99, 99}}) {
        // Three channels are compared; the fourth byte of a 32-bit source pixel has no counterpart
        // in the 24-bit result.
        for (int c = 0; c < 3; ++c) {
            unsigned sum = 0;
            // For pixel 57,12 this adds source columns 171 to 173 of rows 36 to 38. Both bitmaps
            // are bottom-up, so the rows match without a flip.
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    sum += before.record.u8(before.offBits + static_cast<size_t>((3 * y + dy) * 300 * 4 + (3 * x + dx) * 4 + c));
            // Adding 4 before the division by 9 rounds to the nearest value: a sum of 13 gives 1,
            // a sum of 14 gives 2.
            EXPECT_EQ(after.record.u8(after.offBits + static_cast<size_t>(y * 300 + x * 3 + c)), (sum + 4) / 9)
                << "pixel " << x << "," << y << " channel " << c;
        }
    }
    expectUemfAccepts(output);
    EXPECT_TRUE(kinds(view(output)).empty());  // a reduced image is no private record
}

struct SizeCase {
    int drawnWidth, drawnHeight;
    bool reduced;
};

class ReductionTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ReductionTest, OnlyImagesDrawnUnderHalfTheirAreaAndSmallerBothWays)
{
    const std::string input = page(image(300, 300, 24, GetParam().drawnWidth, GetParam().drawnHeight));
    // With a new session and a single image no reference can be made, so a changed page means a
    // reduced image.
    EXPECT_EQ(compressOne(input) != input, GetParam().reduced);
}

// The bitmap has 90,000 pixels, so the limit is 45,000: 212 x 212 is 44,944 and is reduced, 213 x
// 213 is 45,369 and is not. 300 x 10 covers far less, but its width does not shrink, so it stays
// as it is, while 299 x 10 shrinks both ways.
INSTANTIATE_TEST_SUITE_P(Sizes, ReductionTest,
                         testing::Values(SizeCase{212, 212, true}, SizeCase{213, 213, false},
                                         SizeCase{150, 150, true}, SizeCase{299, 10, true},
                                         SizeCase{300, 10, false}, SizeCase{10, 300, false},
                                         SizeCase{400, 400, false}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.drawnWidth) + "x" +
                                    std::to_string(info.param.drawnHeight);
                         });

struct FormatCase {
    const char* name;
    std::string image;
    uint16_t bitCount;       // after; 0: not reduced
    uint32_t compression;
    uint32_t patchCompression = UINT32_MAX;  // written into the input's header first
};

class ReducedFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ReducedFormat, KeepsOrNarrowsItsEncoding)
{
    std::string input = page(GetParam().image);
    if (GetParam().patchCompression != UINT32_MAX) {
        const Drawn d = drawnImage(input);
        // The record's pointer minus the start of the string gives its index in the page; the
        // compression field lies 16 bytes into the bitmap header. The patch overwrites four bytes
        // in place, low byte first, so the page keeps its length.
        const size_t at = static_cast<size_t>(d.record.data() - reinterpret_cast<const uint8_t*>(input.data())) + d.offBmi + 16;
        for (int i = 0; i < 4; ++i)
            input[at + static_cast<size_t>(i)] = static_cast<char>(GetParam().patchCompression >> (8 * i));
    }
    const std::string output = compressOne(input);
    // An encoding that cannot be averaged pixel by pixel must leave the page identical, not merely
    // keep the image's format.
    if (GetParam().bitCount == 0) {
        EXPECT_EQ(output, input);
        return;
    }
    const Drawn after = drawnImage(output);
    EXPECT_EQ(after.bitCount, GetParam().bitCount);
    EXPECT_EQ(after.compression, GetParam().compression);
    // Rows are padded to a multiple of 4 bytes: 31 pixels of 16 bits take 62 bytes and are stored
    // in 64, so 19 rows need 1,216.
    EXPECT_EQ(after.cbBits, vlprn::dibStride(after.width, after.bitCount) * static_cast<uint64_t>(after.height));
    EXPECT_GT(after.height, 0);  // bottom-up
    expectUemfAccepts(output);
}

// 16-bit images keep their depth, and their bitfields if they have them; 32-bit images narrow to
// plain 24-bit. The last three cases carry ordinary 24-bit pixels with a patched compression
// field, so the field alone must stop the reduction. Widths such as 31 and 29 make row padding
// count.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReducedFormat,
    testing::Values(FormatCase{"rgb16", image(90, 60, 16, 30, 20), 16, 0},
                    FormatCase{"bitfields16", image(90, 60, 16, 31, 19, ", \"compression\": \"bitfields\""), 16, 3},
                    FormatCase{"rgb24", image(90, 60, 24, 29, 21), 24, 0},
                    FormatCase{"rgb32", image(90, 60, 32, 30, 20), 24, 0},
                    FormatCase{"bitfields32", image(90, 60, 32, 30, 20, ", \"compression\": \"bitfields\""), 24, 0},
                    FormatCase{"top_down24", image(90, -60, 24, 30, 20), 24, 0},
                    FormatCase{"jpeg", image(90, 60, 24, 30, 20), 0, 0, 4},
                    FormatCase{"png", image(90, 60, 24, 30, 20), 0, 0, 5},
                    FormatCase{"rle8", image(90, 60, 24, 30, 20), 0, 0, 1}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A bitmap of `rows` (listed top row first) of 24-bit pixels, one colour per row.
std::string rowsBitmap(const std::vector<uint32_t>& rowsTopFirst, int width, bool bottomUp)
{
    std::string bits;
    const size_t stride = vlprn::dibStride(width, 24);
    for (size_t i = 0; i < rowsTopFirst.size(); ++i) {
        // A bottom-up bitmap stores its lowest row first, so with four rows the first one written
        // is rowsTopFirst[3].
        const uint32_t rgb = rowsTopFirst[bottomUp ? rowsTopFirst.size() - 1 - i : i];
        // The row starts out zeroed at its full stride, so the padding behind the last pixel is
        // zero.
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            // DIB pixels are stored blue, green, red: 0xFF0000 becomes the bytes 00 00 FF.
            row[static_cast<size_t>(x) * 3] = static_cast<char>(rgb & 0xFF);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>(rgb >> 8 & 0xFF);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(rgb >> 16);
        }
        bits += row;
    }
    return bits;
}

// Builds a 40-byte bitmap header whose unset fields stay zero, which means uncompressed and no
// stated image size. A negative height keeps its bit pattern through the cast and marks a top-down
// bitmap.
std::string header(int width, int height, uint16_t bitCount)
{
    std::string h(40, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            h[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<uint32_t>(width), 4);
    put(8, static_cast<uint32_t>(height), 4);
    put(12, 1, 2);
    put(14, bitCount, 2);
    return h;
}

TEST(DibScaler, KeepsTopAtTheTopInBothRowOrders)
{
    // Visually: two red rows over two blue rows; the output is bottom-up either way.
    const std::vector<uint32_t> rows{0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
    for (const bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        const std::string bmi = header(4, bottomUp ? 4 : -4, 24);
        const std::string bits = rowsBitmap(rows, 4, bottomUp);
        // The source is the whole 4 x 4 bitmap, so each output pixel covers a 2 x 2 block of a
        // single colour and averaging cannot blur red into blue.
        const auto scaled = vlprn::scaleDib(view(bmi), view(bits), {0, 0, 4, 4}, 2, 2);
        ASSERT_TRUE(scaled);
        ASSERT_EQ(scaled->bits.size(), 16u);  // two rows of 6 bytes padded to 8
        EXPECT_EQ(scaled->bits[0], 0xFF);     // bottom row: blue
        EXPECT_EQ(scaled->bits[2], 0x00);
        EXPECT_EQ(scaled->bits[8 + 2], 0xFF); // top row: red
        EXPECT_EQ(scaled->bits[8], 0x00);
    }
}

TEST(DibScaler, AveragesEachAreaAndRefusesWhatItCannotRead)
{
    // Alternate black and white rows average to grey.
    const std::string bmi = header(4, 4, 24);
    // Half of the 16 pixels are 255, so a channel sums to 2,040 and averages 127.5, which rounds
    // up to the 128 expected below.
    const std::string bits = rowsBitmap({0xFFFFFF, 0, 0xFFFFFF, 0}, 4, true);
    const auto scaled = vlprn::scaleDib(view(bmi), view(bits), {0, 0, 4, 4}, 1, 1);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->bits[0], 128);

    // Each call breaks one condition: the bits are one byte short, the source rectangle reaches
    // past the right edge, the target width is zero, the depth is 8 bits, and the height is
    // INT32_MIN, which has no positive counterpart in 32 bits.
    EXPECT_FALSE(vlprn::scaleDib(view(bmi), view(bits.substr(0, bits.size() - 1)), {0, 0, 4, 4}, 1, 1));
    EXPECT_FALSE(vlprn::scaleDib(view(bmi), view(bits), {1, 0, 4, 4}, 1, 1));
    EXPECT_FALSE(vlprn::scaleDib(view(bmi), view(bits), {0, 0, 4, 4}, 0, 1));
    EXPECT_FALSE(vlprn::scaleDib(view(header(4, 4, 8)), view(bits), {0, 0, 4, 4}, 1, 1));
    EXPECT_FALSE(vlprn::scaleDib(view(header(4, INT32_MIN, 24)), view(bits), {0, 0, 4, 4}, 1, 1));
}

TEST(ImageReduction, LaterUsesReferToTheReducedImageWhenTheyWouldBeReducedToo)
{
    const std::string small = page(image(300, 300, 24, 100, 100));
    // Drawn at another size and place than the first page, so a reference has to carry its own
    // placement while sharing the bitmap.
    const std::string smaller = page(image(300, 300, 24, 90, 80, ", \"at\": [500, 500]"));
    const std::string whole = page(image(300, 300, 24, 300, 300));
    CVLCompressSess session;
    const std::vector<std::string> input{small, small, whole, smaller};
    const Compressed out = compressAll(session, input);

    EXPECT_NE(out.pages[0], small);
    EXPECT_TRUE(kinds(view(out.pages[0])).empty());
    EXPECT_EQ(out.pages[2], whole);  // drawn whole: its own image, counted as a first occurrence
    for (const size_t i : {size_t{1}, size_t{3}}) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // The page holds a reference followed by its page check. Page 4 would be reduced to 90 x
        // 80 on its own, yet it reuses the 100 x 100 bitmap of page 1.
        ASSERT_EQ(kinds(view(out.pages[i])), (std::vector<uint16_t>{0, 2}));
        const emf::CustomComment ref = comments(view(out.pages[i]))[0];
        EXPECT_EQ(ref.first, 1u);
        EXPECT_EQ(ref.second, 1u);
        expectUemfAccepts(out.pages[i]);
        const vlmeta::RebuiltPage rebuilt = rebuild(out.pages, static_cast<uint32_t>(i + 1));
        EXPECT_TRUE(rebuilt.checked);
        // The rebuilt record draws the reduced bitmap where the page placed the original.
        const Drawn first = drawnImage(out.pages[0]);
        const Drawn again = drawnImage(rebuilt.bytes);
        const Drawn asked = drawnImage(input[i]);
        // The source size must follow the stored bitmap, 100 pixels, even on page 4, where the
        // image is drawn 90 wide.
        EXPECT_EQ(again.cxSrc, 100);
        EXPECT_EQ(again.cbBits, first.cbBits);
        // Byte 72 holds the drawn width and byte 24 the left edge; both come from the page that
        // asked, not from page 1.
        EXPECT_EQ(again.record.i32(72), asked.record.i32(72));
        EXPECT_EQ(again.record.i32(24), asked.record.i32(24));
        // From byte 80 on, behind the record's fixed fields, the bitmap header and bits must equal
        // those of page 1.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.record.data()) + 80, again.record.size() - 80),
                  std::string(reinterpret_cast<const char*>(first.record.data()) + 80, first.record.size() - 80));
    }
    EXPECT_EQ(rebuild(out.pages, 3).bytes, whole);
    // Pages 2 and 4 both refer to page 1, which is listed once; a zero ends the list.
    EXPECT_EQ(session.pdwzReferencedPages()[0], 1u);
    EXPECT_EQ(session.pdwzReferencedPages()[1], 0u);
}

TEST(ImageReduction, NothingIsReducedInTheThirtyTwoBitHost)
{
    testfs::TempDir dir;
    const std::string input = page(image(300, 300, 24, 100, 100));
    const std::string file = (dir.path() / "page.emf").string();
    writeFile(file, input);
    const std::filesystem::path host = dir.path() / "splwow64.exe";
    // The same program is copied under another name, so a difference between the two runs comes
    // from the process's name.
    std::filesystem::copy_file(VL_COMPRESS_PAGES_TOOL, host);
    for (const std::string& program : {std::string(VL_COMPRESS_PAGES_TOOL), host.string()}) {
        SCOPED_TRACE(program);
        // Each program gets a folder of its own, so the second run cannot be judged by the first
        // one's result.
        const std::filesystem::path out = dir.path() / ("out-" + std::filesystem::path(program).stem().string());
        std::filesystem::create_directory(out);
        // The string needs a name because argv keeps a pointer into it until the command has run.
        const std::string outDir = out.string();
        const char* argv[] = {program.c_str(), outDir.c_str(), file.c_str(), nullptr};
        const platform::CommandResult r = platform::runCommand(argv, std::chrono::seconds(60));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The tool numbers its results from 1, so the single page given ends up in 1.emf.
        const bool reduced = readFile((out / "1.emf").string()) != input;
        EXPECT_EQ(reduced, program != host.string());
    }
}

} // namespace
