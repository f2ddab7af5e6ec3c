// Clip paths of a PDF page reach the driver as the engine's clip objects: a rectangle as a
// rectangle, any other outline (and the intersection of nested ones) as a complex clip whose
// outline the driver records as the page's clip path.

#include "CairoPdf.h"
#include "PdfPageFixture.h"

#include "platform/emf/RecordTypes.h"

#include <cairo.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace {

namespace fs = std::filesystem;
using pdftest::devicePixels;
using pdftest::i32;
using pdftest::PdfPage;

struct Bounds {
    double left, top, right, bottom;  // points
};

// The bounds of the outline recorded just before the page's clip path is selected, and the
// rectangles the page was clipped to.
struct RecordedClips {
    std::vector<Bounds> paths;
    std::vector<Bounds> rectangles;
    std::size_t fills = 0;
};

RecordedClips clipsOf(const std::string& page)
{
    RecordedClips out;
    std::optional<Bounds> outline;
    const auto bounds = [](const emf::ByteView& r) {
        return Bounds{static_cast<double>(i32(r, 8)), static_cast<double>(i32(r, 12)),
                      static_cast<double>(i32(r, 16)), static_cast<double>(i32(r, 20))};
    };
    for (const emf::Record& record : rndtest::recordsOf(page)) {
        if (record.type == emf::rec::POLYDRAW16)
            outline = bounds(record.bytes);
        else if (record.type == emf::rec::SELECTCLIPPATH && outline)
            out.paths.push_back(*outline);
        else if (record.type == emf::rec::INTERSECTCLIPRECT)
            out.rectangles.push_back(bounds(record.bytes));
        else if (record.type == emf::rec::FILLPATH)
            ++out.fills;
    }
    return out;
}

void expectNear(const Bounds& got, const Bounds& wantPoints, const char* what)
{
    const double want[4] = {devicePixels(wantPoints.left), devicePixels(wantPoints.top),
                            devicePixels(wantPoints.right), devicePixels(wantPoints.bottom)};
    const double have[4] = {got.left, got.top, got.right, got.bottom};
    for (int side = 0; side < 4; ++side)
        EXPECT_NEAR(have[side], want[side], 3) << what << " side " << side;
}

TEST_F(PdfPage, ClipPathsReachTheDriverAsTheEngineClipsTheirArea)
{
    // Each case clips, then fills the square (100,100)–(400,400) points in red.
    struct Case {
        const char* name;
        std::function<void(cairo_t*)> clip;
        std::optional<Bounds> path;       // the clip outline's bounds
        std::optional<Bounds> rectangle;  // or the clip rectangle
        std::size_t fills;
    };
    const auto circle = [](cairo_t* cr) {
        cairo_arc(cr, 250, 250, 100, 0, 2 * std::numbers::pi);
        cairo_clip(cr);
    };
    const Case cases[] = {
        {"circle", circle, Bounds{150, 150, 350, 350}, std::nullopt, 1},
        {"rectangle",
         [](cairo_t* cr) {
             cairo_rectangle(cr, 200, 220, 100, 50);
             cairo_clip(cr);
         },
         std::nullopt, Bounds{200, 220, 300, 270}, 1},
        {"circle within a rectangle: its left half",
         [&](cairo_t* cr) {
             cairo_rectangle(cr, 0, 0, 250, 800);
             cairo_clip(cr);
             circle(cr);
         },
         Bounds{150, 150, 250, 350}, std::nullopt, 1},
        {"triangle within a circle",
         [&](cairo_t* cr) {
             circle(cr);
             cairo_move_to(cr, 250, 0);
             cairo_line_to(cr, 500, 500);
             cairo_line_to(cr, 0, 500);
             cairo_close_path(cr);
             cairo_clip(cr);
         },
         // The triangle's sides cut the circle below its top: where y = 2|x - 250| meets it.
         Bounds{150, 150, 350, 350}, std::nullopt, 1},
        {"square with a notch (not convex) within a circle",
         [&](cairo_t* cr) {
             circle(cr);
             cairo_move_to(cr, 100, 100);
             cairo_line_to(cr, 400, 100);
             cairo_line_to(cr, 400, 200);
             cairo_line_to(cr, 200, 200);
             cairo_line_to(cr, 200, 300);
             cairo_line_to(cr, 400, 300);
             cairo_line_to(cr, 400, 400);
             cairo_line_to(cr, 100, 400);
             cairo_close_path(cr);
             cairo_clip(cr);
         },
         // The notch takes the circle's right side: it ends where y = 200 and y = 300 meet it.
         Bounds{150, 150, 250 + std::sqrt(100.0 * 100 - 50 * 50), 350}, std::nullopt, 1},
        {"two circles that do not meet: nothing drawn",
         [&](cairo_t* cr) {
             circle(cr);
             cairo_arc(cr, 500, 600, 50, 0, 2 * std::numbers::pi);
             cairo_clip(cr);
         },
         std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "clip.pdf";
        pdftest::writePdf(file, {pdftest::A4}, [&](cairo_t* cr, int) {
            c.clip(cr);
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_rectangle(cr, 100, 100, 300, 300);
            cairo_fill(cr);
        });
        const std::vector<std::string> pages = print(file);
        ASSERT_FALSE(pages.empty());
        const RecordedClips clips = clipsOf(pages.back());
        EXPECT_EQ(clips.fills, c.fills);
        ASSERT_EQ(clips.paths.size(), c.path ? 1u : 0u);
        ASSERT_EQ(clips.rectangles.size(), c.rectangle ? 1u : 0u);
        if (c.path)
            expectNear(clips.paths[0], *c.path, "clip outline");
        if (c.rectangle)
            expectNear(clips.rectangles[0], *c.rectangle, "clip rectangle");
    }
}

TEST_F(PdfPage, TenThousandNestedClipsLeaveTheirInnermostArea)
{
    // Triangles, each inside the one before, shrinking towards (250, 250); the last one spans
    // 100 points.
    constexpr int kClips = 10000;
    const fs::path file = dir.path() / "nested.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [&](cairo_t* cr, int) {
        for (int i = 0; i < kClips; ++i) {
            const double half = 150 - 100.0 * i / (kClips - 1);
            cairo_save(cr);
            cairo_move_to(cr, 250 - half, 250 + half);
            cairo_line_to(cr, 250 + half, 250 + half);
            cairo_line_to(cr, 250, 250 - half);
            cairo_close_path(cr);
            cairo_clip(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
        for (int i = 0; i < kClips; ++i)
            cairo_restore(cr);
    });
    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const RecordedClips clips = clipsOf(pages[0]);
    ASSERT_EQ(clips.paths.size(), 1u);
    expectNear(clips.paths[0], Bounds{200, 200, 300, 300}, "innermost clip");
    EXPECT_EQ(clips.fills, 1u);
}

} // namespace
