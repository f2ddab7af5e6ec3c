/*
 * Builds metafile pages by hand, record by record, paints them and checks the colours at chosen
 * pixels. bitmapHeader and raw pixel strings feed stretchDibits or patternSquare, whose records go
 * into a RawPage; paint turns the finished page into an image and a list of diagnostics. A table
 * drives the ordinary bitmaps, and separate tests cover records that must be skipped, the brush
 * origin and the stretch modes. Offsets inside a record count from its 8-byte header, which is not
 * part of the bodies built here, so adding a field to a body means moving its offsets too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "DrawRecords.h"
#include "PagePainting.h"

namespace drawtest {
namespace {

using emftest::RawPage;

constexpr uint32_t SRCCOPY = 0xCC0020, SRCINVERT = 0x660046, PATCOPY = 0xF00021;

// A BITMAPINFOHEADER with the given fields, then the colour table.
std::string bitmapHeader(int32_t width, int32_t height, uint16_t bpp, uint32_t compression, uint32_t used,
                         const std::vector<uint32_t>& table = {})
{
    // Planes and bit count share one 32-bit word, planes in the low half: 24 bits gives
    // 0x00180001. A negative height survives the cast as two's complement and marks a bitmap
    // stored top row first.
    std::string h = u32s({40, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          1u | static_cast<uint32_t>(bpp) << 16, compression, 0, 0, 0, used, 0});
    for (uint32_t c : table)
        h += u32s({c});
    return h;
}

// STRETCHDIBITS of the whole bitmap onto (x, y, cx, cy).
std::string stretchDibits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcW, int32_t srcH,
                          const std::string& header, const std::string& bits, uint32_t rop = SRCCOPY)
{
    // 80 is 8 bytes of record header, 16 of bounds and 14 fields of 4 bytes. With a bare 40-byte
    // bitmap header the pixels then start at 120.
    const uint32_t offBmi = 80, offBits = offBmi + static_cast<uint32_t>(header.size());
    return rect(0, 0, 0, 0) +
           u32s({static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0, static_cast<uint32_t>(srcW),
                 static_cast<uint32_t>(srcH), offBmi, static_cast<uint32_t>(header.size()), offBits,
                 static_cast<uint32_t>(bits.size()), 0, rop, static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)}) +
           header + bits;
}

// 2 x 2 pixels, 24 bits, rows padded to 4 bytes: red, green over blue, white.
std::string quadrants24(bool bottomUp)
{
    // Pixels are stored blue, green, red, so 00 00 ff is red. The explicit length keeps the zero
    // bytes, at which a plain literal would end.
    const std::string top = std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);
    const std::string bottom = std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
    return bottomUp ? bottom + top : top + bottom;
}

// Cyan is white XOR red; purple and olive are even mixes of red with blue and with green, 255 / 2
// rounded up to 128.
const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255),
           cyan = qRgb(0, 255, 255), purple = qRgb(128, 0, 128), olive = qRgb(128, 128, 0);

// A pattern brush (record 94, or 93 for a two-colour one) of the bitmap under handle 1,
// selected, without a pen, filling (500, 500)-(1500, 1500). Its 2 x 2 checker is far
// finer than the image's pixels, which show the mix of its two colours.
void patternSquare(RawPage& p, uint32_t type, const std::string& header, const std::string& bits)
{
    // Here 8 bytes of record header and six 4-byte fields come before the bitmap header.
    const uint32_t offBmi = 32, offBits = offBmi + static_cast<uint32_t>(header.size());
    p.record(type, u32s({1, 0, offBmi, static_cast<uint32_t>(header.size()), offBits,
                         static_cast<uint32_t>(bits.size())}) + header + bits);
    p.record(37, u32s({1}));
    noPen(p);
    p.record(43, rect(500, 500, 1500, 1500));
}

// 2 x 2 one-bit checker, rows padded to 4 bytes.
const std::string checker1 = std::string("\x40\x00\x00\x00\x80\x00\x00\x00", 8);

// One page and what it must show. records leaves out the end-of-file record, which the test
// appends itself.
struct ImageCase {
    const char* name;
    std::function<void(RawPage&)> records;
    std::vector<std::tuple<int, int, QRgb>> probes;  // image pixels
};

void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

// The destination 500 to 1500 covers image pixels 50 to 150, ten units to a pixel, so 70 and 130
// lie on either side of the middle and 40 lies outside. The mirrored case starts at x 1500 with
// width -1000 and runs leftwards, which swaps the columns: green shows at 70.
const ImageCase imageCases[] = {
    {"24-bit bottom-up bitmap",
     [](RawPage& p) { p.record(81, stretchDibits(500, 500, 1000, 1000, 2, 2, bitmapHeader(2, 2, 24, 0, 0),
                                                 quadrants24(true))); },
     {{70, 70, red}, {130, 70, green}, {70, 130, blue}, {130, 130, white}}},
    {"24-bit top-down bitmap",
     [](RawPage& p) { p.record(81, stretchDibits(500, 500, 1000, 1000, 2, 2, bitmapHeader(2, -2, 24, 0, 0),
                                                 quadrants24(false))); },
     {{70, 70, red}, {130, 70, green}, {70, 130, blue}, {130, 130, white}}},
    {"8-bit bitmap with a colour table",
     [](RawPage& p) {
         // Indexes 0 and 1 form the bottom row, 2 and 3 the top one. The table entries read as
         // 0xRRGGBB, so the top shows blue and white, the bottom red and green.
         const std::string bits = std::string("\x00\x01\x00\x00\x02\x03\x00\x00", 8);  // bottom row first
         p.record(81, stretchDibits(500, 500, 1000, 1000, 2, 2,
                                    bitmapHeader(2, 2, 8, 0, 4, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}), bits));
     },
     {{70, 70, blue}, {130, 70, white}, {70, 130, red}, {130, 130, green}}},
    {"mirrored destination",
     [](RawPage& p) { p.record(81, stretchDibits(1500, 500, -1000, 1000, 2, 2, bitmapHeader(2, 2, 24, 0, 0),
                                                 quadrants24(true))); },
     {{70, 70, green}, {130, 70, red}}},
    {"pattern copy fills with the brush",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         // A pattern copy needs no source, so the offsets and sizes of a bitmap, the last four
         // fields, stay 0.
         std::string body = rect(0, 0, 0, 0) + u32s({500, 500, 1000, 1000, PATCOPY, 0, 0}) +
                            f32s({1, 0, 0, 1, 0, 0}) + u32s({0, 0, 0, 0, 0, 0});
         p.record(76, body);
     },
     {{100, 100, red}, {40, 40, white}}},
    {"source inverted onto what is there",
     [](RawPage& p) {
         // The red square must be there first: XOR with white turns FF0000 into 00FFFF, cyan. The
         // bitmap covers just the left half, so the probe at 130 still finds red.
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(43, rect(500, 500, 1500, 1500));
         const std::string whitePixel = std::string("\xff\xff\xff\x00", 4);
         p.record(81, stretchDibits(500, 500, 500, 1000, 1, 1, bitmapHeader(1, 1, 24, 0, 0), whitePixel, SRCINVERT));
     },
     {{70, 100, cyan}, {130, 100, red}}},
    {"source blended at half coverage",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(43, rect(500, 500, 1500, 1500));
         const std::string header = bitmapHeader(1, 1, 32, 0, 0), whitePixel = std::string("\xff\xff\xff\x00", 4);
         const uint32_t offBmi = 108, offBits = offBmi + static_cast<uint32_t>(header.size());
         // 0x00800000 holds a constant alpha of 128 and asks for no per-pixel alpha, so the
         // pixel's own fourth byte does not count. White over red keeps red at 255 and lifts green
         // and blue from 0 to 255 * 128 / 255 = 128.
         p.record(114, rect(0, 0, 0, 0) + u32s({500, 500, 500, 1000, 0x00800000, 0, 0}) + f32s({1, 0, 0, 1, 0, 0}) +
                           u32s({0, 0, offBmi, static_cast<uint32_t>(header.size()), offBits, 4, 1, 1}) + header +
                           whitePixel);
     },
     {{70, 100, qRgb(255, 128, 128)}, {130, 100, red}}},
    {"pattern brush of a red and blue checker",
     [](RawPage& p) {
         const std::string bits = std::string("\x00\x00\xff\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00", 16);
         patternSquare(p, 94, bitmapHeader(2, 2, 24, 0, 0), bits);
     },
     {{100, 100, purple}, {40, 40, white}}},
    {"two-colour brush in the text and background colours",
     [](RawPage& p) {
         p.record(24, u32s({GREEN}));  // SETTEXTCOLOR
         p.record(25, u32s({RED}));    // SETBKCOLOR
         // In a two-colour brush 0 bits take the text colour and 1 bits the background colour, not
         // the table's black and white. Half green and half red average to (128, 128, 0).
         patternSquare(p, 93, bitmapHeader(2, 2, 1, 0, 2, {0x000000, 0xFFFFFF}), checker1);
     },
     {{100, 100, olive}, {40, 40, white}}},
};

class PlayerImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(PlayerImages, PixelsLandWhereTheRecordPutsThem)
{
    RawPage page;
    GetParam().records(page);
    page.eof();
    const Painted painted = paint(page.view());
    // googletest evaluates the streamed message only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(painted.diagnostics.empty()) << painted.diagnostics.front();
    for (const auto& [x, y, colour] : GetParam().probes)
        EXPECT_TRUE(near(painted.image, x, y, colour))
            << "at " << x << "," << y << " found " << std::hex << painted.image.pixel(x, y);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, PlayerImages, ::testing::ValuesIn(imageCases), CaseName());

// Bitmaps a page cannot hold: skipped with a line naming why, the page going on.
TEST(PlayerImages, ImpossibleBitmapsAreSkipped)
{
    struct Case {
        const char* name;
        std::string record;
        const char* diagnostic;
    };
    const std::string pixel = std::string("\xff\x00\x00\x00", 4);
    // The 100000 x 100000 bitmap lacks its bits as well, so its size has to be judged first to
    // give this message. A table of 2^30 entries takes 2^32 bytes, a size that wraps to 0 in
    // 32-bit arithmetic.
    const Case cases[] = {
        {"100000 x 100000 pixels", stretchDibits(0, 0, 100, 100, 1, 1, bitmapHeader(100000, 100000, 24, 0, 0), pixel),
         "bitmap of 100000 x 100000"},
        {"bits past the record", stretchDibits(0, 0, 100, 100, 64, 64, bitmapHeader(64, 64, 24, 0, 0), pixel),
         "bitmap bits of"},
        {"colour table of 2^30 entries",
         stretchDibits(0, 0, 100, 100, 1, 1, bitmapHeader(1, 1, 8, 0, 1u << 30), pixel), "colour table of"},
        {"run-length encoded", stretchDibits(0, 0, 100, 100, 1, 1, bitmapHeader(1, 1, 8, 1, 0), pixel),
         "run-length"},
        {"unknown raster operation",
         stretchDibits(0, 0, 100, 100, 1, 1, bitmapHeader(1, 1, 24, 0, 0), pixel, 0x123456), "raster operation"},
        {"header offset past the record",
         [&] {
             std::string r = stretchDibits(0, 0, 100, 100, 1, 1, bitmapHeader(1, 1, 24, 0, 0), pixel);
             // Byte 40 of the body, after 16 bytes of bounds and six fields, is the low byte of
             // offBmi. It turns 80 into 127, past the end of the 124-byte record.
             r[40] = '\x7f';  // offBmi
             return r;
         }(),
         "bitmap header outside"},
    };
    for (const Case& c : cases) {
        RawPage page;
        page.record(81, c.record);
        // Drawn after the bad bitmap, so that the red centre checked below proves that playing
        // went on.
        solidBrush(page, 9, RED);
        page.record(43, rect(500, 500, 1500, 1500));
        page.eof();
        const Painted painted = paint(page.view());
        ASSERT_EQ(painted.diagnostics.size(), 1u) << c.name;
        EXPECT_NE(painted.diagnostics[0].find(c.diagnostic), std::string::npos)
            << c.name << ": " << painted.diagnostics[0];
        EXPECT_TRUE(near(painted.image, 100, 100, red)) << c.name;
    }
}

// A pattern brush's tiles start at the brush origin: a red | blue tile of two pixels,
// drawn pixel for pixel, shows blue first once the origin moves one pixel right.
TEST(PlayerImages, PatternTilesStartAtTheBrushOrigin)
{
    const auto firstPixels = [](int32_t originX) {
        RawPage page;
        page.record(13, u32s({static_cast<uint32_t>(originX), 0}));  // SETBRUSHORGEX
        const std::string bits = std::string("\x00\x00\xff\xff\x00\x00\x00\x00", 8);
        patternSquare(page, 94, bitmapHeader(2, 1, 24, 0, 0), bits);
        page.eof();
        // At 1600 x 1600 one unit is one pixel, so single tile columns can be read. The column at
        // x 600 is (600 - originX) mod 2: origin 0 gives column 0, red, and origin 1 gives column
        // 1, blue.
        const QImage image = paint(page.view(), emf::XForm{}, 1600, 1600).image;
        return std::make_pair(image.pixel(600, 600), image.pixel(601, 600));
    };
    EXPECT_EQ(firstPixels(0), std::make_pair(red, blue));
    EXPECT_EQ(firstPixels(1), std::make_pair(blue, red));
}

// How a bitmap loses or gains pixels follows the stretch mode: a black | white pair of
// pixels drawn into one target pixel keeps black, keeps white, drops one of them, or
// averages them; drawn 40 pixels wide, only the halftone mode smooths the edge between them.
// A black pixel among seven white ones, drawn into one, still greys it in halftone.
TEST(PlayerImages, TheStretchModeDecidesHowPixelsAreReducedOrRepeated)
{
    const std::string blackWhite = std::string("\x00\x00\x00\xff\xff\xff\x00\x00", 8);
    const std::string oneOfEight = std::string(3, '\x00') + std::string(21, '\xff');
    // Draws one row at (10, 10), one pixel per unit. Without a mode the record is left out, so the
    // player's starting mode applies; empty bits select the black and white pair.
    const auto drawn = [&](std::optional<uint32_t> mode, int32_t width, const std::string& bits = {}) {
        RawPage page;
        if (mode)
            page.record(21, u32s({*mode}));  // SETSTRETCHBLTMODE
        const int32_t pixels = bits.empty() ? 2 : 8;
        page.record(81, stretchDibits(10, 10, width, 1, pixels, 1, bitmapHeader(pixels, 1, 24, 0, 0),
                                      bits.empty() ? blackWhite : bits));
        page.eof();
        const Painted painted = paint(page.view(), emf::XForm{}, 60, 20);
        EXPECT_TRUE(painted.diagnostics.empty()) << painted.diagnostics.front();
        return painted.image;
    };
    const auto grey = [](QRgb c) { return qGray(c); };
    struct Case {
        const char* name;
        std::optional<uint32_t> mode;
        std::function<bool(int)> reduced;       // grey of the one pixel
        std::function<bool(int, int)> enlarged;  // greys of the pixels either side of the middle
    };
    // At width 40 the row runs from pixel 10 to 49, so 29 is the last of the black half and 30 the
    // first of the white.
    const auto hardEdge = [](int left, int right) { return left == 0 && right == 255; };
    // Halftone averages 0 and 255 to about 128, well inside the bounds 64 and 192. Dropping may
    // keep either pixel, so both results are accepted.
    const Case cases[] = {
        {"no mode: dark kept", std::nullopt, [](int g) { return g == 0; }, hardEdge},
        {"dark kept", 1, [](int g) { return g == 0; }, hardEdge},
        {"light kept", 2, [](int g) { return g == 255; }, hardEdge},
        {"dropped", 3, [](int g) { return g == 0 || g == 255; }, hardEdge},
        {"halftone", 4, [](int g) { return g > 64 && g < 192; },
         [](int left, int right) { return left > 0 && right < 255; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage one = drawn(c.mode, 1);
        EXPECT_TRUE(c.reduced(grey(one.pixel(10, 10)))) << grey(one.pixel(10, 10));
        const QImage wide = drawn(c.mode, 40);
        EXPECT_TRUE(c.enlarged(grey(wide.pixel(29, 10)), grey(wide.pixel(30, 10))))
            << grey(wide.pixel(29, 10)) << " " << grey(wide.pixel(30, 10));
    }
    // All eight pixels must count: 7 * 255 / 8 is about 223. A reduction that sampled only the
    // middle ones would give 255 and fail.
    const int eighth = grey(drawn(4, 1, oneOfEight).pixel(10, 10));
    EXPECT_TRUE(eighth > 192 && eighth < 255) << eighth;
}

} // namespace
} // namespace drawtest
