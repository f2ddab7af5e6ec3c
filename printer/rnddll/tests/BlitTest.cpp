// Bitmaps and block transfers as the engine hands them to the driver, judged on the pages
// the driver sent.
#include "DriverHarness.h"

#include "printer/common/compress/tests/CompressFixture.h"
#include "printer/platform/engine/EngineState.h"

#include "platform/emf/RecordTypes.h"

extern "C" {
#include <uemf.h>
}

#include <cstring>
#include <functional>
#include <numeric>

namespace rndtest {
namespace {

namespace rec = emf::rec;
// The top bit marks a handle as a stock object, so the null pen appears in a record as 0x80000008.
constexpr std::uint32_t STOCK = 0x80000000, NULL_PEN = 8;

// Reads `count` consecutive 32-bit fields from byte `from` of the record. Type and size take the
// first 8 bytes, so a record's own fields begin at 8.
std::vector<std::uint32_t> u32s(const emf::Record& r, std::size_t from, std::size_t count)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(r.bytes.u32(from + 4 * i));
    return out;
}

using Blitting = PageDrawing;

// What one BitBlt writes, by its raster operation.
TEST_F(Blitting, BitBltWritesByWhatTheOperationReads)
{
    struct Case {
        const char* what;
        ROP4 rop4;
        bool withSource, withMask;
        std::vector<std::uint32_t> types;
        std::uint32_t rop;  // of BITBLT or STRETCHDIBITS
    };
    // The low byte of a ROP4 applies where the mask is 1, the high byte where it is 0. In 0xAAF0
    // the high byte AA keeps the destination and the low byte F0 copies the pattern. Operations
    // that read the pattern need a brush first (F0, C0), and those that read the source become
    // STRETCHDIBITS (CC, C0). In 0xCC55 the low byte 55 only inverts the destination, so a BITBLT
    // is expected although a source is passed.
    const std::vector<Case> cases = {
        {"pattern where the mask is set", 0xAAF0, false, false,
         {rec::CREATEBRUSHINDIRECT, rec::SELECTOBJECT, rec::SETBKMODE, rec::SETROP2, rec::SELECTOBJECT,
          rec::RECTANGLE},
         0},
        {"blackness", 0x0000, false, false, {rec::BITBLT}, U_BLACKNESS},
        {"pattern copy", 0xF0F0, false, false, {rec::CREATEBRUSHINDIRECT, rec::SELECTOBJECT, rec::BITBLT}, U_PATCOPY},
        {"source copy", 0xCCCC, true, false, {rec::SETSTRETCHBLTMODE, rec::STRETCHDIBITS}, U_SRCCOPY},
        {"merge copy", 0xC0C0, true, false,
         {rec::CREATEBRUSHINDIRECT, rec::SELECTOBJECT, rec::SETSTRETCHBLTMODE, rec::STRETCHDIBITS}, U_MERGECOPY},
        {"mask ignored, low byte decides", 0xCC55, true, true, {rec::BITBLT}, U_DSTINVERT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a page of its own: nothing cached from the one before.
        auto red = gdi::Brush::solid(0x0000FF);
        gdi::Bitmap source(BMF_24BPP, 4, 4, false, 0x7F);
        gdi::Bitmap mask(BMF_1BPP, 4, 4);
        RECTL dest{100, 200, 140, 230};
        Transfer t;
        t.brush = &red;
        t.dest = &dest;
        t.source = c.withSource ? &source : nullptr;
        t.mask = c.withMask ? &mask : nullptr;
        ASSERT_TRUE(bitBlt(t, c.rop4));
        // The page is sent before it is examined, since the records are read from what the driver
        // delivered. A new page is started at once, for the next case or for `finish`.
        ASSERT_TRUE(sendPage());
        const std::string page = pages().back();
        ASSERT_TRUE(startPage());
        EXPECT_EQ(drawnTypes(page), c.types);
        compresstest::expectUemfAccepts(page);
        if (c.rop4 == 0xAAF0) {
            EXPECT_EQ(ofType(page, rec::SETBKMODE).at(0).bytes.u32(8), 1u) << "TRANSPARENT";
            EXPECT_EQ(ofType(page, rec::SETROP2).at(0).bytes.u32(8), 13u) << "R2_COPYPEN";
            // The first SELECTOBJECT chooses the brush and the second the null pen, so that the
            // rectangle is filled without an outline.
            EXPECT_EQ(ofType(page, rec::SELECTOBJECT).at(1).bytes.u32(8), STOCK | NULL_PEN);
            EXPECT_EQ(u32s(ofType(page, rec::RECTANGLE).at(0), 8, 4),
                      (std::vector<std::uint32_t>{100, 200, 140, 230}));
        }
        if (const auto blt = ofType(page, rec::BITBLT); !blt.empty()) {
            // 100 bytes is the fixed part of a BITBLT record, so this size means that no bitmap
            // follows.
            ASSERT_EQ(blt[0].bytes.size(), 100u);
            // The bounds come first and include their last pixel: 140 - 1 = 139 and 230 - 1 = 229.
            // Then follow the destination corner, the width 140 - 100 = 40, the height 230 - 200 =
            // 30 and the operation.
            EXPECT_EQ(u32s(blt[0], 8, 9),
                      (std::vector<std::uint32_t>{100, 200, 139, 229, 100, 200, 40, 30, c.rop}));
            float xform[6];
            // The source transform starts at byte 52; elements 0 and 3 are its scale factors,
            // which stay 1. The floats are copied out, as the record is only a run of bytes.
            std::memcpy(xform, blt[0].bytes.data() + 52, sizeof xform);
            EXPECT_EQ(xform[0], 1.0f);
            EXPECT_EQ(xform[3], 1.0f);
            // Source background colour, colour usage, and the offsets and sizes of header and
            // bits.
            EXPECT_EQ(u32s(blt[0], 76, 6), std::vector<std::uint32_t>(6, 0)) << "no source";
        }
        if (const auto dib = ofType(page, rec::STRETCHDIBITS); !dib.empty()) {
            // The operation of a STRETCHDIBITS record is at byte 68, not at 40 as in BITBLT.
            EXPECT_EQ(dib[0].bytes.u32(68), c.rop);
        }
    }
    finish();
}

// A bitmap's bits and colour table go into the page as they are; a bottom-up source counts
// its rows from the bottom.
TEST_F(Blitting, CopyBitsWritesTheSurfaceAsADeviceIndependentBitmap)
{
    std::vector<ULONG> palette(256);
    // Every palette entry gets a different value, so a shifted or truncated colour table shows.
    std::iota(palette.begin(), palette.end(), 0x00102000u);
    gdi::Xlate colours(palette);
    gdi::Bitmap bottomUp(BMF_8BPP, 16, 10, false);
    gdi::Bitmap topDown(BMF_8BPP, 16, 10, true);
    // The 16 * 10 = 160 bytes run from 0 to 159 without repeating, so swapped rows would be
    // noticed in the comparison below.
    std::iota(bottomUp.bits().begin(), bottomUp.bits().end(), std::uint8_t{0});
    RECTL dest{50, 60, 58, 64};
    POINTL from{2, 1};
    // The bottom-up source goes first, which makes it record 0 in the checks.
    for (gdi::Bitmap* source : {&bottomUp, &topDown}) {
        Transfer t;
        t.source = source;
        t.xlate = &colours;
        t.dest = &dest;
        t.sourcePoint = &from;
        ASSERT_TRUE(copyBits(t));
    }
    const std::string page = finish().at(0);
    compresstest::expectUemfAccepts(page);
    // The second copy finds the mode already set in this page and writes none.
    EXPECT_EQ(ofType(page, rec::SETSTRETCHBLTMODE).size(), 1u) << "COLORONCOLOR once";
    const auto dibs = ofType(page, rec::STRETCHDIBITS);
    ASSERT_EQ(dibs.size(), 2u);
    // The source row depends on the direction. Row 1 from the top with a height of 4 is 10 - 1 - 4
    // = 5 when counted from the bottom, and stays 1 in a top-down bitmap.
    for (std::size_t i = 0; i < 2; ++i) {
        const emf::Record& r = dibs[i];
        SCOPED_TRACE(i == 0 ? "bottom-up" : "top-down");
        // bounds, destination, source x, y, cx, cy
        EXPECT_EQ(u32s(r, 8, 10), (std::vector<std::uint32_t>{50, 60, 57, 63, 50, 60, 2, i == 0 ? 5u : 1u, 8, 4}));
        // The bitmap header begins right after the 80-byte fixed part. It is 40 bytes long and
        // followed by 256 * 4 = 1024 bytes of colours, together 1064; the bits start after that.
        // All 160 bytes are carried, though only 8 by 4 pixels are drawn. The 0 says that the
        // table holds RGB colours.
        EXPECT_EQ(u32s(r, 48, 6), (std::vector<std::uint32_t>{80, 1064, 80 + 1064, 160, 0, U_SRCCOPY}));
        EXPECT_EQ(u32s(r, 72, 2), (std::vector<std::uint32_t>{8, 4}));
        // The height is 8 bytes into the bitmap header, at 80 + 8 = 88; a negative one marks the
        // rows as top-down.
        EXPECT_EQ(static_cast<std::int32_t>(r.bytes.u32(88)), i == 0 ? 10 : -10) << "height sign";
        // The last of the 256 colours, so the table has to be complete.
        EXPECT_EQ(r.bytes.u32(80 + 40 + 4 * 255), palette[255]);
        const auto& bits = (i == 0 ? bottomUp : topDown).bits();
        EXPECT_EQ(std::memcmp(r.bytes.data() + 80 + 1064, bits.data(), bits.size()), 0);
    }
    // Beyond the right bytes, a renderer must also find a picture in the page.
    EXPECT_NE(compresstest::svgOf(page).find("<image"), std::string::npos);
}

// The written row is the source height less the start row less the height drawn. With 30 rows and
// 10 drawn, row 0 gives 20, row 12 gives 8 and row 20 gives 0. Row 25 would give -5 and is held at
// 0.
TEST_F(Blitting, BottomUpSourceRowsAreCountedFromTheBottom)
{
    gdi::Bitmap source(BMF_24BPP, 20, 30, false);
    RECTL dest{0, 0, 10, 10};
    struct Case {
        POINTL from;
        std::uint32_t ySource;
    };
    for (const Case& c : {Case{{0, 0}, 20}, Case{{5, 12}, 8}, Case{{0, 20}, 0}, Case{{0, 25}, 0}}) {
        POINTL from = c.from;
        Transfer t;
        t.source = &source;
        t.dest = &dest;
        t.sourcePoint = &from;
        ASSERT_TRUE(copyBits(t));
    }
    const auto dibs = ofType(finish().at(0), rec::STRETCHDIBITS);
    ASSERT_EQ(dibs.size(), 4u);
    EXPECT_EQ(dibs[0].bytes.u32(36), 20u);
    EXPECT_EQ(dibs[1].bytes.u32(36), 8u);
    // The column is not affected by the row direction and passes through unchanged.
    EXPECT_EQ(dibs[1].bytes.u32(32), 5u);
    EXPECT_EQ(dibs[2].bytes.u32(36), 0u) << "the rectangle ends at the top row";
    EXPECT_EQ(dibs[3].bytes.u32(36), 0u) << "past the top";
}

// The stretch mode and colour adjustment are written when they change, and again after a
// page end.
TEST_F(Blitting, StretchModeAndColourAdjustmentAreWrittenOnChangeWithinAPage)
{
    constexpr ULONG HALFTONE = 4;
    gdi::Bitmap source(BMF_32BPP, 8, 8, true, 0x11);
    RECTL dest{0, 0, 16, 16}, sourceRect{0, 0, 8, 8};
    // These values count as the neutral adjustment: the expected records show none written for it,
    // in either page.
    COLORADJUSTMENT plain{24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
    COLORADJUSTMENT brighter = plain;
    brighter.caBrightness = 20;
    Transfer t;
    t.source = &source;
    t.dest = &dest;
    t.sourceRect = &sourceRect;
    t.adjustment = &plain;
    // Puts the plain adjustment back before it ends, so that the second run starts like the first.
    // An ASSERT in here leaves only the lambda, not the test.
    const auto stretchTwiceThenBlit = [&] {
        ASSERT_TRUE(stretchBlt(t, HALFTONE));
        t.adjustment = &brighter;
        ASSERT_TRUE(stretchBlt(t, HALFTONE));
        ASSERT_TRUE(stretchBlt(t, HALFTONE));
        t.adjustment = &plain;
        ASSERT_TRUE(bitBlt(t, 0xCCCC));
    };
    stretchTwiceThenBlit();
    ASSERT_TRUE(sendPage());
    ASSERT_TRUE(startPage());
    stretchTwiceThenBlit();
    const auto sent = finish();
    ASSERT_EQ(sent.size(), 2u);
    // Both pages must hold the same list. If mode or adjustment were remembered across the page
    // end, the second would lack its first records.
    for (const std::string& page : sent) {
        // The first stretch writes the mode alone, the second adds the changed adjustment, and the
        // third repeats neither. The final BitBlt goes back to its own stretch mode and writes no
        // adjustment.
        const std::vector<std::uint32_t> expected{rec::SETSTRETCHBLTMODE, rec::STRETCHDIBITS,
                                                  rec::SETCOLORADJUSTMENT, rec::STRETCHDIBITS,
                                                  rec::STRETCHDIBITS,      rec::SETSTRETCHBLTMODE,
                                                  rec::STRETCHDIBITS};
        EXPECT_EQ(drawnTypes(page), expected);
        const auto modes = ofType(page, rec::SETSTRETCHBLTMODE);
        EXPECT_EQ(modes.at(0).bytes.u32(8), HALFTONE);
        EXPECT_EQ(modes.at(1).bytes.u32(8), 3u) << "COLORONCOLOR";
        // The structure starts at byte 8 and consists of 16-bit fields. Brightness is the tenth,
        // at offset 18, and so the upper half of the 32-bit value read at offset 16.
        EXPECT_EQ(ofType(page, rec::SETCOLORADJUSTMENT).at(0).bytes.u32(8 + 16) >> 16, 20u) << "brightness";
        compresstest::expectUemfAccepts(page);
    }
}

// 0xC0C0 combines source and pattern and therefore needs the brush; 0x6666 combines source and
// destination and does not. The second call writes just its bitmap, as the mode is unchanged.
TEST_F(Blitting, StretchBltRopSelectsTheBrushForPatternOperations)
{
    auto green = gdi::Brush::solid(0x00FF00);
    gdi::Bitmap source(BMF_24BPP, 8, 8);
    RECTL dest{0, 0, 16, 16}, sourceRect{0, 0, 8, 8};
    Transfer t;
    t.source = &source;
    t.dest = &dest;
    t.sourceRect = &sourceRect;
    t.brush = &green;
    ASSERT_TRUE(stretchBltRop(t, 3, 0xC0C0));
    ASSERT_TRUE(stretchBltRop(t, 3, 0x6666));
    const std::string page = finish().at(0);
    EXPECT_EQ(drawnTypes(page), (std::vector<std::uint32_t>{rec::SETSTRETCHBLTMODE, rec::CREATEBRUSHINDIRECT,
                                                            rec::SELECTOBJECT, rec::STRETCHDIBITS,
                                                            rec::STRETCHDIBITS}));
    const auto dibs = ofType(page, rec::STRETCHDIBITS);
    EXPECT_EQ(dibs.at(0).bytes.u32(68), U_MERGECOPY);
    EXPECT_EQ(dibs.at(1).bytes.u32(68), U_SRCINVERT);
}

// Transfers the driver cannot write fail without writing a bitmap and without harm to the page.
TEST_F(Blitting, BadTransfersFail)
{
    gdi::Bitmap source(BMF_24BPP, 8, 8);
    gdi::Bitmap eightBit(BMF_8BPP, 8, 8);
    gdi::Bitmap unknownFormat(BMF_24BPP, 8, 8);
    // No bitmap format has this number, while the size and bits stay those of a valid 24-bit
    // bitmap.
    unknownFormat.iBitmapFormat = 99;
    gdi::Xlate noPalette({});
    noPalette.flXlate = 0;
    RECTL dest{0, 0, 8, 8}, sourceRect{0, 0, 8, 8};
    struct Case {
        const char* what;
        std::function<BOOL()> call;
    };
    // The calls are stored as functions, so that they run in the loop below, after the last error
    // has been cleared.
    const std::vector<Case> cases = {
        {"BitBlt without rectangle", [&] { return bitBlt({}, 0x0000); }},
        {"BitBlt with source but no rectangle", [&] { return bitBlt({.source = &source}, 0xCCCC); }},
        {"CopyBits onto a bitmap",
         [&] { return copyBits({.source = &source, .dest = &dest}, &eightBit); }},
        {"CopyBits from a device surface",
         [&] { return copyBits({.source = surface(), .dest = &dest}); }},
        {"8-bit source without translation", [&] { return copyBits({.source = &eightBit, .dest = &dest}); }},
        {"translation that gives no palette",
         [&] { return copyBits({.source = &eightBit, .xlate = &noPalette, .dest = &dest}); }},
        {"unknown bitmap format", [&] { return copyBits({.source = &unknownFormat, .dest = &dest}); }},
        {"StretchBlt without source rectangle", [&] { return stretchBlt({.source = &source, .dest = &dest}, 3); }},
        {"StretchBlt without destination",
         [&] { return stretchBlt({.source = &source, .sourceRect = &sourceRect}, 3); }},
        {"StretchBlt without source",
         [&] { return stretchBlt({.dest = &dest, .sourceRect = &sourceRect}, 3); }},
    };
    for (const Case& c : cases) {
        EngSetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
    }
    {
        SCOPED_TRACE("last error of a bitmap destination");
        // Cleared first, so that the 87 (invalid parameter) must come from this call and not from
        // an earlier one.
        EngSetLastError(0);
        EXPECT_FALSE(copyBits({.source = &source, .dest = &dest}, &eightBit));
        EXPECT_EQ(EngGetLastError(), 87u);
    }
    // The page must still finish after all the failures and be readable. Only bitmap records are
    // ruled out; the test does not ask for an empty page.
    const std::string page = finish().at(0);
    EXPECT_TRUE(ofType(page, rec::STRETCHDIBITS).empty());
    EXPECT_TRUE(ofType(page, rec::BITBLT).empty());
    compresstest::expectUemfAccepts(page);
}

} // namespace
} // namespace rndtest
