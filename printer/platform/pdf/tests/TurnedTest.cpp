// Turned text and images keep their direction: text through its font's escapement, an image
// as the engine draws a parallelogram for a driver that blits only rectangles.

#include "CairoPdf.h"
#include "PdfPageFixture.h"

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

namespace {

namespace fs = std::filesystem;
using pdftest::blitPixel;
using pdftest::devicePixels;
using pdftest::i32;
using pdftest::kDeviceUnit;
using pdftest::pageUnits;
using pdftest::PdfPage;
using pdftest::u32;

constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180; }

TEST_F(PdfPage, TurnedTextRunsAlongItsBaselineInAFontOfItsAngle)
{
    for (const double angle : {0.0, 30.0, 90.0, 180.0, 315.0}) {
        SCOPED_TRACE(angle);
        const fs::path file = dir.path() / "turned-text.pdf";
        pdftest::writePdf(file, {pdftest::A4}, [&](cairo_t* cr, int) {
            cairo_translate(cr, 300, 400);
            cairo_rotate(cr, -radians(angle));  // counter-clockwise on the page
            pdftest::showText(cr, 0, 0, 20, "Turned");
        });
        const std::vector<std::string> pages = print(file);
        ASSERT_EQ(pages.size(), 1u);
        const emf::PageText text = emf::collectText(emf::ByteView(pages[0]));
        ASSERT_EQ(text.runs.size(), 1u);
        const emf::TextRun& run = text.runs[0];
        EXPECT_EQ(run.text(), U"Turned");
        EXPECT_NEAR(std::remainder(run.angle - angle, 360.0), 0, 0.5);
        EXPECT_NEAR(run.emHeight, pageUnits(20), 2 * kDeviceUnit);
        ASSERT_EQ(run.chars.size(), 6u);
        EXPECT_NEAR(run.chars[0].origin.x, pageUnits(300), 2 * kDeviceUnit);
        EXPECT_NEAR(run.chars[0].origin.y, pageUnits(400), 2 * kDeviceUnit);
        // Every character on the turned baseline, further along it than the one before.
        const double dx = std::cos(radians(angle)), dy = -std::sin(radians(angle));
        double along = -3 * kDeviceUnit;  // the first one, within rounding of the origin
        for (const emf::TextChar& c : run.chars) {
            const double x = c.origin.x - pageUnits(300), y = c.origin.y - pageUnits(400);
            EXPECT_NEAR(dx * y - dy * x, 0, 3 * kDeviceUnit) << "off the baseline";
            EXPECT_GT(dx * x + dy * y, along);
            along = dx * x + dy * y;
        }
        EXPECT_GT(along, pageUnits(40)) << "the run's last character is where the PDF put it";
    }
}

TEST_F(PdfPage, ATurnedImageIsDrawnThroughItsParallelogram)
{
    // 2 × 2 pixels of distinct colours, 100 points square with its top-left corner at
    // (200, 300) before turning.
    const std::uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}};
    for (const double angle : {90.0, 30.0}) {
        SCOPED_TRACE(angle);
        const fs::path file = dir.path() / "turned-image.pdf";
        pdftest::writePdf(file, {pdftest::A4}, [&](cairo_t* cr, int) {
            cairo_translate(cr, 200, 300);
            cairo_rotate(cr, -radians(angle));
            cairo_scale(cr, 50, 50);
            pdftest::paintPixels(cr, 2, 2, &colours[0][0]);
        });
        const std::vector<std::string> pages = print(file);
        ASSERT_EQ(pages.size(), 1u);
        const auto blits = rndtest::ofType(pages[0], emf::rec::STRETCHDIBITS);
        ASSERT_EQ(blits.size(), 1u);
        const emf::ByteView record = blits[0].bytes;
        const double left = i32(record, 24), top = i32(record, 28);
        const double width = i32(record, 72), height = i32(record, 76);
        // The destination is the turned square's bounding box.
        const double c = std::cos(radians(angle)), s = std::sin(radians(angle));
        const double side = devicePixels(100);
        EXPECT_NEAR(width, side * (std::abs(c) + std::abs(s)), 2);
        EXPECT_NEAR(height, side * (std::abs(c) + std::abs(s)), 2);

        const std::size_t info = u32(record, 48);
        const double bitmapWidth = i32(record, info + 4), bitmapHeight = std::abs(i32(record, info + 8));
        // Each image pixel's centre, turned onto the page, shows that pixel's colour.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column) {
                const double u = 50 * (column + 0.5), v = 50 * (row + 0.5);  // points in the image
                const double x = devicePixels(200 + u * c + v * s), y = devicePixels(300 - u * s + v * c);
                const auto bx = static_cast<std::size_t>((x - left) * bitmapWidth / width);
                const auto by = static_cast<std::size_t>((y - top) * bitmapHeight / height);
                EXPECT_EQ(blitPixel(record, bx, by), colours[row][column]) << "row " << row << " column " << column;
            }
        // Only a square that is not upright needs its outline as clip.
        EXPECT_EQ(rndtest::ofType(pages[0], emf::rec::SELECTCLIPPATH).size(), angle == 90.0 ? 0u : 1u);
    }
}

} // namespace
