// A PDF page drawn through the interpreter, the engine objects and the render driver, then
// read back from the job's spool data: its text where the PDF put it, and its shapes as
// filled paths in their colours.

#include "CairoPdf.h"
#include "PdfPageFixture.h"

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"

#include <cairo.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using pdftest::blitPixel;
using pdftest::kDeviceUnit;
using pdftest::pageUnits;
using pdftest::PdfPage;
using pdftest::u32;

TEST_F(PdfPage, TextAndAFilledShapeArriveWhereThePdfDrewThem)
{
    const fs::path file = dir.path() / "letter.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [](cairo_t* cr, int) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        pdftest::showText(cr, 72, 100, 24, "Invoice 7");
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 72, 200, 200, 100);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_arc(cr, 400, 400, 50, 0, 2 * 3.14159265358979);
        cairo_fill(cr);
    });

    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& page = pages[0];

    const emf::PageText text = emf::collectText(emf::ByteView(page));
    std::u32string all;
    for (const auto& run : text.runs)
        all += run.text();
    EXPECT_EQ(all, U"Invoice 7");
    ASSERT_FALSE(text.runs.empty());
    EXPECT_NEAR(text.runs[0].reference.x, pageUnits(72), 2 * kDeviceUnit);
    EXPECT_NEAR(text.runs[0].reference.y, pageUnits(100), 2 * kDeviceUnit);
    EXPECT_NEAR(text.runs[0].emHeight, pageUnits(24), 2 * kDeviceUnit);
    EXPECT_EQ(text.runs[0].color, 0x000000u);

    // Both shapes become filled paths in their own brushes: red, then blue.
    std::vector<std::uint32_t> brushColours;
    for (const auto& record : rndtest::ofType(page, emf::rec::CREATEBRUSHINDIRECT))
        brushColours.push_back(u32(record.bytes, 16));
    EXPECT_EQ(brushColours, (std::vector<std::uint32_t>{0x0000FF, 0xFF0000}));
    // Their bounds in device pixels: points × 600 / 72.
    const auto fills = rndtest::ofType(page, emf::rec::FILLPATH);
    ASSERT_EQ(fills.size(), 2u);
    const double expected[2][4] = {{600, 1666.7, 2266.7, 2500}, {2916.7, 2916.7, 3750, 3750}};
    for (int shape = 0; shape < 2; ++shape)
        for (int side = 0; side < 4; ++side)
            EXPECT_NEAR(static_cast<std::int32_t>(u32(fills[shape].bytes, 8 + 4 * side)), expected[shape][side], 2)
                << "shape " << shape << " side " << side;
    EXPECT_EQ(rndtest::ofType(page, emf::rec::BEGINPATH).size(), 2u);
}

TEST_F(PdfPage, AShapeOfLinesAndCurvesKeepsItsCurves)
{
    // A tab: straight sides, a rounded top (one quarter circle each side), filled and stroked;
    // then a box filled and another outline stroked.
    const fs::path file = dir.path() / "tab.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [](cairo_t* cr, int) {
        cairo_move_to(cr, 100, 300);
        cairo_line_to(cr, 100, 150);
        cairo_curve_to(cr, 100, 122, 122, 100, 150, 100);
        cairo_line_to(cr, 250, 100);
        cairo_curve_to(cr, 278, 100, 300, 122, 300, 150);
        cairo_line_to(cr, 300, 300);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_rectangle(cr, 100, 400, 50, 50);
        cairo_fill(cr);
        cairo_move_to(cr, 200, 400);
        cairo_line_to(cr, 250, 450);
        cairo_line_to(cr, 300, 400);
        cairo_stroke(cr);
    });

    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    // The shape filled and outlined is one call, as the engine draws such a shape; a fill and
    // a stroke of different outlines stay two.
    EXPECT_EQ(rndtest::ofType(pages[0], emf::rec::STROKEANDFILLPATH).size(), 1u);
    EXPECT_EQ(rndtest::ofType(pages[0], emf::rec::FILLPATH).size(), 1u);
    EXPECT_EQ(rndtest::ofType(pages[0], emf::rec::STROKEPATH).size(), 1u);
    auto outlines = rndtest::ofType(pages[0], emf::rec::POLYDRAW16);
    ASSERT_EQ(outlines.size(), 3u);
    outlines.resize(1);  // the tab's
    constexpr std::uint8_t M = 6, L = 2, B = 4, CLOSE = 1;
    // Points in points: each curve's two control points and end point as the PDF has them.
    const double want[][2] = {{100, 300}, {100, 150}, {100, 122}, {122, 100}, {150, 100}, {250, 100},
                              {278, 100}, {300, 122}, {300, 150}, {300, 300}};
    const std::uint8_t wantTypes[] = {M, L, B, B, B, L, B, B, B, L};
    for (const auto& outline : outlines) {
        const emf::ByteView r = outline.bytes;
        const std::size_t count = u32(r, 24);
        ASSERT_GE(count, std::size(want));
        const std::uint8_t* types = r.data() + 28 + 4 * count;
        for (std::size_t i = 0; i < std::size(want); ++i) {
            const auto x = static_cast<std::int16_t>(r.data()[28 + 4 * i] | r.data()[29 + 4 * i] << 8);
            const auto y = static_cast<std::int16_t>(r.data()[30 + 4 * i] | r.data()[31 + 4 * i] << 8);
            EXPECT_NEAR(x, want[i][0] * 600 / 72, 1) << "point " << i;
            EXPECT_NEAR(y, want[i][1] * 600 / 72, 1) << "point " << i;
            EXPECT_EQ(types[i] & ~CLOSE, wantTypes[i]) << "point " << i;
        }
        EXPECT_TRUE(types[count - 1] & CLOSE) << "the figure stays closed";
    }
}

TEST_F(PdfPage, StrokesKeepTheirWidthColourJoinAndCap)
{
    // A 4-point green line with square caps and bevelled joins, and a hairline: a geometric pen of
    // 33 device pixels, and the one-pixel cosmetic pen.
    const fs::path file = dir.path() / "lines.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [](cairo_t* cr, int) {
        cairo_set_source_rgb(cr, 0, 0.5, 0);
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_move_to(cr, 72, 72);
        cairo_line_to(cr, 300, 72);
        cairo_line_to(cr, 300, 200);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 0.05);
        cairo_move_to(cr, 72, 300);
        cairo_line_to(cr, 300, 300);
        cairo_stroke(cr);
    });

    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    // The two-point hairline is a plain line; the bent line a stroked path.
    EXPECT_EQ(rndtest::ofType(pages[0], emf::rec::STROKEPATH).size(), 1u);
    EXPECT_EQ(rndtest::ofType(pages[0], emf::rec::LINETO).size(), 1u);
    const auto pens = rndtest::ofType(pages[0], emf::rec::EXTCREATEPEN);
    ASSERT_EQ(pens.size(), 1u) << "the hairline uses a plain cosmetic pen";
    const emf::ByteView pen = pens[0].bytes;
    const std::uint32_t style = u32(pen, 28);
    EXPECT_EQ(style & 0x000F0000u, 0x00010000u) << "geometric";
    EXPECT_EQ(style & 0x00000F00u, 0x00000100u) << "square caps";
    EXPECT_EQ(style & 0x0000F000u, 0x00001000u) << "bevelled joins";
    EXPECT_NEAR(u32(pen, 32), 4 * 600.0 / 72, 1);
    EXPECT_EQ(u32(pen, 40), 0x008000u);
}

TEST_F(PdfPage, AnImageArrivesAsABitmapWithItsPixels)
{
    // 3 × 2 pixels of distinct colours, drawn 150 × 100 points at (100, 200) without smoothing.
    const std::uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFF00, 0x00FFFF, 0x000000}};
    const fs::path file = dir.path() / "image.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [&](cairo_t* cr, int) {
        cairo_translate(cr, 100, 200);
        cairo_scale(cr, 50, 50);
        pdftest::paintPixels(cr, 3, 2, &colours[0][0]);
    });

    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const auto blits = rndtest::ofType(pages[0], emf::rec::STRETCHDIBITS);
    ASSERT_EQ(blits.size(), 1u);
    const emf::ByteView record = blits[0].bytes;
    // Destination in device pixels: points × 600 / 72.
    EXPECT_NEAR(static_cast<std::int32_t>(u32(record, 24)), 833.3, 1);
    EXPECT_NEAR(static_cast<std::int32_t>(u32(record, 28)), 1666.7, 1);
    EXPECT_NEAR(static_cast<std::int32_t>(u32(record, 72)), 1250, 1);
    EXPECT_NEAR(static_cast<std::int32_t>(u32(record, 76)), 833.3, 1);
    EXPECT_EQ(u32(record, 40), 3u);
    EXPECT_EQ(u32(record, 44), 2u);

    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(blitPixel(record, column, row), colours[row][column]) << "row " << row << " column " << column;
}

TEST_F(PdfPage, DocumentsThatCannotBePrintedAreRefusedWithTheirReason)
{
    const fs::path good = dir.path() / "good.pdf";
    pdftest::writePdf(good, {pdftest::A4}, [](cairo_t* cr, int) { pdftest::showText(cr, 72, 72, 12, "x"); });
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"text.pdf", "Dear Anna,\nthis is not a PDF.\n"},
        {"empty.pdf", ""},
        {"cut.pdf", bytes.substr(0, bytes.size() / 3)},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / c.name;
        std::ofstream(file, std::ios::binary) << c.content;
        try {
            pdf::PdfJob job(file);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const pdf::PdfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

} // namespace
