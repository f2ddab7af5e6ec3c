// What a PDF paints beyond solid colour: a shading arrives as bands of its colours (the
// engine's own fallback), and a mask (stencil or soft) as the mask ANDed onto the page and
// the image, black where masked, ORed over it.

#include "CairoPdf.h"
#include "PdfPageFixture.h"

#include "platform/emf/RecordTypes.h"

#include <cairo.h>

#include <algorithm>
#include <climits>

namespace {

namespace fs = std::filesystem;
using pdftest::blitPixel;
using pdftest::devicePixels;
using pdftest::i32;
using pdftest::PdfPage;
using pdftest::u32;

constexpr std::uint32_t kSourceAnd = 0x008800C6, kSourcePaint = 0x00EE0086;

TEST_F(PdfPage, AShadingArrivesAsBandsOfItsColours)
{
    const fs::path file = dir.path() / "shading.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [](cairo_t* cr, int) {
        cairo_pattern_t* ramp = cairo_pattern_create_linear(100, 0, 400, 0);
        cairo_pattern_add_color_stop_rgb(ramp, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(ramp, 1, 0, 0, 1);
        cairo_set_source(cr, ramp);
        cairo_rectangle(cr, 100, 100, 300, 200);
        cairo_fill(cr);
        cairo_pattern_destroy(ramp);
    });
    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const auto fills = rndtest::ofType(pages[0], emf::rec::FILLPATH);
    ASSERT_GT(fills.size(), 16u);
    // Together the bands cover the shaded rectangle.
    std::int32_t left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const auto& fill : fills) {
        left = std::min(left, i32(fill.bytes, 8));
        top = std::min(top, i32(fill.bytes, 12));
        right = std::max(right, i32(fill.bytes, 16));
        bottom = std::max(bottom, i32(fill.bytes, 20));
    }
    EXPECT_NEAR(left, devicePixels(100), 3);
    EXPECT_NEAR(top, devicePixels(100), 3);
    EXPECT_NEAR(right, devicePixels(400), 3);
    EXPECT_NEAR(bottom, devicePixels(300), 3);
    // From red to blue.
    const auto brushes = rndtest::ofType(pages[0], emf::rec::CREATEBRUSHINDIRECT);
    ASSERT_GT(brushes.size(), 2u);
    const std::uint32_t first = u32(brushes.front().bytes, 16), last = u32(brushes.back().bytes, 16);
    EXPECT_GT(first & 0xFF, 0xF0u) << "red at the start";
    EXPECT_LT(first >> 16, 0x10u);
    EXPECT_GT(last >> 16, 0xF0u) << "blue at the end";
    EXPECT_LT(last & 0xFF, 0x10u);
}

TEST_F(PdfPage, MaskedPaintCoversOnlyWhatTheMaskLetsThrough)
{
    // Each case paints a 2 × 1 area whose left pixel shows `colour` and whose right pixel is
    // masked out, 100 × 50 points at (100, 100).
    struct Case {
        const char* name;
        std::uint32_t colour;
        std::function<void(cairo_t*)> paint;
    };
    const Case cases[] = {
        {"stencil mask in the fill colour", 0xFF0000,
         [](cairo_t* cr) {
             cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, 2, 1);
             cairo_surface_flush(mask);
             cairo_image_surface_get_data(mask)[0] = 0x01;  // the first pixel (bits from the low end)
             cairo_surface_mark_dirty(mask);
             cairo_set_source_rgb(cr, 1, 0, 0);
             cairo_mask_surface(cr, mask, 0, 0);
             cairo_surface_destroy(mask);
         }},
        {"image with a transparent pixel", 0x0000FF,
         [](cairo_t* cr) {
             const std::uint32_t pixels[2] = {0xFF0000FF, 0x00000000};  // opaque blue, transparent
             pdftest::paintPixels(cr, 2, 1, pixels, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "masked.pdf";
        pdftest::writePdf(file, {pdftest::A4}, [&](cairo_t* cr, int) {
            cairo_translate(cr, 100, 100);
            cairo_scale(cr, 50, 50);
            c.paint(cr);
        });
        const std::vector<std::string> pages = print(file);
        ASSERT_EQ(pages.size(), 1u);
        const auto blits = rndtest::ofType(pages[0], emf::rec::STRETCHDIBITS);
        ASSERT_EQ(blits.size(), 2u);
        EXPECT_EQ(u32(blits[0].bytes, 68), kSourceAnd);
        EXPECT_EQ(u32(blits[1].bytes, 68), kSourcePaint);
        for (const auto& blit : blits) {
            EXPECT_NEAR(i32(blit.bytes, 24), devicePixels(100), 1);
            EXPECT_NEAR(i32(blit.bytes, 28), devicePixels(100), 1);
            EXPECT_NEAR(i32(blit.bytes, 72), devicePixels(100), 1);
            EXPECT_NEAR(i32(blit.bytes, 76), devicePixels(50), 1);
        }
        // The mask: black where paint goes, white (the page kept) elsewhere; the paint: its
        // colour there, black (nothing added) elsewhere.
        EXPECT_EQ(blitPixel(blits[0].bytes, 0, 0), 0x000000u);
        EXPECT_EQ(blitPixel(blits[0].bytes, 1, 0), 0xFFFFFFu);
        EXPECT_EQ(blitPixel(blits[1].bytes, 0, 0), c.colour);
        EXPECT_EQ(blitPixel(blits[1].bytes, 1, 0), 0x000000u);
    }
}

} // namespace
