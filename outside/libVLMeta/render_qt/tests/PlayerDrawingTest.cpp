/*
 * Builds small pages record by record, plays them into an image and checks the pixels that come
 * out. The table cases append drawing records to a fresh page; the parameterised test ends the
 * page, paints it and compares the listed pixels. Records use device pixels and probes use image
 * pixels, so a corner at device 500 is looked for at 50. Hatching and text have tests of their
 * own, which count pixels or measure the ink's box because the exact place of a line or glyph edge
 * is not fixed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DrawRecords.h"
#include "PagePainting.h"

namespace drawtest {
namespace {

using emftest::RawPage;

struct Probe {
    int x, y;  // image pixels (device / 10)
    // Compared with a tolerance of 64 in every channel, so a probe belongs clearly inside or
    // outside a shape, not on a blended edge.
    QRgb colour;
};

struct DrawCase {
    const char* name;
    // Appends the drawing records only; the test adds the end record after them.
    std::function<void(RawPage&)> records;
    std::vector<Probe> probes;
};

// Colours as the image holds them. The upper-case names used in the records are colours for pens
// and brushes, which keep red in the low byte, so the two sets are not interchangeable.
const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
           black = qRgb(0, 0, 0);

// Two squares overlapping in (100..150, 100..150) drawn as one figure each of a poly-polygon,
// in the same turning direction: the overlap is inside under the winding rule only.
void overlappingSquares(RawPage& p, uint32_t mode)
{
    solidBrush(p, 1, RED);
    noPen(p);
    // Has to come before the figures it governs. Image point (125, 125) lies in both squares: mode
    // 1 counts two edge crossings, an even number, and leaves it empty; mode 2 adds the two equal
    // turns to 2, which is not zero, and fills it.
    p.record(19, u32s({mode}));
    p.record(8, polyPolygon({{{500, 500}, {1500, 500}, {1500, 1500}, {500, 1500}},
                             {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}}}));
}

const DrawCase drawCases[] = {
    {"rectangle with a pen and a brush",
     [](RawPage& p) {
         solidBrush(p, 1, BLUE);
         // The pen straddles the outline: at the left edge it covers device 480 to 520, so the
         // probe at column 50 hits the stroke and not the blue fill.
         p.record(38, u32s({2, 0, 40, 0, RED}));  // 40-pixel red pen
         // Creating a pen does not put it to use; this selects it by its index, 2, as 1 belongs to
         // the brush.
         p.record(37, u32s({2}));
         p.record(43, rect(500, 500, 1500, 1500));
     },
     {{100, 100, blue}, {50, 100, red}, {100, 149, red}, {30, 30, white}, {170, 100, white}}},
    {"alternate fill leaves the overlap empty",
     [](RawPage& p) { overlappingSquares(p, 1); },
     {{70, 70, red}, {125, 125, white}, {180, 180, red}}},
    {"winding fill covers the overlap",
     [](RawPage& p) { overlappingSquares(p, 2); },
     {{70, 70, red}, {125, 125, red}, {180, 180, red}}},
    {"ellipse inside its box",
     [](RawPage& p) {
         solidBrush(p, 1, GREEN);
         noPen(p);
         // The radius is 50 image pixels around (100, 100). The probe (55, 55) is inside the box
         // but about 64 from the centre, so it tells an ellipse from a rectangle.
         p.record(42, rect(500, 500, 1500, 1500));
     },
     {{100, 100, green}, {100, 55, green}, {55, 55, white}, {145, 145, white}}},
    {"intersected clip rectangle",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(30, rect(1000, 1000, 2000, 2000));
         // Reaches well beyond the clip, so the clip alone decides which probes turn red.
         p.record(43, rect(0, 0, 2400, 3000));
     },
     {{150, 150, red}, {50, 50, white}, {150, 250, white}}},
    {"excluded clip rectangle",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(29, rect(1000, 1000, 2000, 2000));
         p.record(43, rect(0, 0, 2400, 3000));
     },
     {{150, 150, white}, {50, 50, red}, {150, 250, red}}},
    {"clip path of a triangle",
     [](RawPage& p) {
         p.record(59, "");
         // Inside the bracket the polygon joins the path instead of being drawn. Its slanted side
         // is x + y = 200 in the image: (180, 10) is just within it, (180, 180) far outside.
         p.record(3, rect(0, 0, 0, 0) + u32s({3, 0, 0, 2000, 0, 0, 2000}));
         p.record(60, "");
         p.record(67, u32s({5}));  // RGN_COPY
         solidBrush(p, 1, BLUE);
         noPen(p);
         p.record(43, rect(0, 0, 2400, 3000));
     },
     {{20, 20, blue}, {180, 10, blue}, {180, 180, white}}},
    {"path bracket filled and stroked",
     [](RawPage& p) {
         solidBrush(p, 1, GREEN);
         p.record(38, u32s({2, 0, 30, 0, BLACK}));
         p.record(37, u32s({2}));
         p.record(59, "");
         p.record(27, u32s({500, 500}));         // MOVETOEX
         p.record(54, u32s({1500, 500}));        // LINETO
         p.record(54, u32s({1500, 1500}));
         // No line returns to (500, 500). The left side, probed at (50, 100), appears only because
         // record 63 closes the open figure.
         p.record(54, u32s({500, 1500}));
         p.record(60, "");
         p.record(63, rect(0, 0, 0, 0));         // STROKEANDFILLPATH
     },
     {{100, 100, green}, {50, 100, black}, {100, 50, black}, {30, 30, white}}},
    {"world transform moves and scales what follows",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         // Doubles and then shifts by 1000 to the right: the square 0 to 500 lands on image
         // columns 100 to 200 and rows 0 to 100.
         p.record(35, f32s({2, 0, 0, 2, 1000, 0}));
         p.record(43, rect(0, 0, 500, 500));
     },
     {{150, 50, red}, {195, 95, red}, {50, 50, white}, {150, 120, white}}},
    {"singular world transform is refused",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         // An all-zero matrix would shrink the rectangle to a point; the probe expects the
         // previous transform to stay in force.
         p.record(35, f32s({0, 0, 0, 0, 0, 0}));
         p.record(43, rect(500, 500, 1500, 1500));
     },
     {{100, 100, red}}},
    {"restored state brings back brush and clip",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(33, "");
         // The final rectangle lies wholly outside this clip, so it shows only if the clip is
         // restored, and in red only if the brush is too.
         p.record(30, rect(0, 0, 100, 100));
         solidBrush(p, 2, BLUE);
         p.record(34, u32s({0xFFFFFFFF}));  // RESTOREDC -1
         p.record(43, rect(500, 500, 1500, 1500));
     },
     {{100, 100, red}}},
    {"poly-draw figure stroked from the current position and closed",
     [](RawPage& p) {
         p.record(38, u32s({2, 0, 40, 0, RED}));
         p.record(37, u32s({2}));
         p.record(27, u32s({500, 500}));  // MOVETOEX
         // POLYDRAW16: line to (1500, 500), line to (1500, 1500) closing the figure.
         p.record(92, rect(0, 0, 0, 0) + u32s({2, 1500 | 500u << 16, 1500 | 1500u << 16}) + u32s({0x0302}));
     },
     {{100, 50, red}, {150, 100, red}, {100, 100, red}, {70, 120, white}, {130, 80, white}}},
    {"poly-draw curve filled in a path bracket",
     [](RawPage& p) {
         solidBrush(p, 1, GREEN);
         noPen(p);
         p.record(59, "");
         // POLYDRAW: move to (500, 500), a curve bulging up to (1500, 500), a line down, closed.
         p.record(56, rect(0, 0, 0, 0) + u32s({5, 500, 500, 800, 0, 1200, 0, 1500, 500, 1500, 1500}) +
                          u32s({0x04040406, 0x00000003}));
         p.record(60, "");
         p.record(62, rect(0, 0, 0, 0));
     },
     {{100, 40, green}, {130, 80, green}, {70, 120, white}, {100, 10, white}}},
    {"xor mix combines the brush with what is there",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(43, rect(500, 500, 1500, 1500));
         p.record(20, u32s({7}));  // SETROP2 R2_XORPEN
         // White inverts what it meets: red turns to cyan in the overlap, and white paper turns to
         // black beyond it.
         solidBrush(p, 2, 0xFFFFFF);
         p.record(43, rect(1000, 500, 2000, 1500));
     },
     {{70, 100, red}, {120, 100, qRgb(0, 255, 255)}, {170, 100, black}}},
    {"no-operation mix draws nothing until copy is back",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(20, u32s({11}));  // R2_NOP
         p.record(43, rect(500, 500, 1000, 1000));
         p.record(20, u32s({13}));  // R2_COPYPEN
         p.record(43, rect(1500, 1500, 2000, 2000));
     },
     {{70, 70, white}, {170, 170, red}}},
    {"edge of an ellipse far larger than the page",
     [](RawPage& p) {
         p.record(38, u32s({2, 0, 40, 0, RED}));
         p.record(37, u32s({2}));
         p.record(37, u32s({0x80000005}));  // hollow brush
         // The top of the ellipse is at y = 100. With a radius of 100,000,000 it drops by only
         // about 0.02 pixels at x = 2200, so across the page it must look like a straight line at
         // image row 10.
         p.record(42, rect(-100000000, 100, 100000000, 200000100));
     },
     {{20, 10, red}, {120, 10, red}, {220, 10, red}, {120, 4, white}, {120, 30, white}}},
    {"clip region of two rectangles",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         // The probe (50, 175) is within the box around both rectangles but in neither, so
         // clipping to that box would fail.
         p.record(75, clipRegion(5, region({{0, 0, 1000, 1000}, {1500, 1500, 2000, 2000}})));
         p.record(43, rect(0, 0, 2400, 3000));
     },
     {{50, 50, red}, {175, 175, red}, {125, 125, white}, {50, 175, white}}},
    {"clip regions united, excluded and moved",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(75, clipRegion(5, region({{0, 0, 1000, 1000}})));
         p.record(75, clipRegion(2, region({{0, 1500, 1000, 2500}})));   // RGN_OR
         p.record(75, clipRegion(4, region({{0, 2000, 1000, 2500}})));   // RGN_DIFF
         // Rows 0 to 1000 and 1500 to 2000 are left by now; the move takes them from columns 0 to
         // 1000 over to 1000 to 2000.
         p.record(26, u32s({1000, 0}));                                  // OFFSETCLIPRGN
         p.record(43, rect(0, 0, 2400, 3000));
     },
     {{150, 50, red}, {150, 175, red}, {150, 225, white}, {50, 50, white}, {150, 125, white}}},
    {"clip region removed by a copy without data",
     [](RawPage& p) {
         solidBrush(p, 1, RED);
         noPen(p);
         p.record(75, clipRegion(5, region({{0, 0, 100, 100}})));
         p.record(75, u32s({0, 5}));
         p.record(43, rect(0, 0, 2400, 3000));
     },
     {{150, 150, red}}},
    {"regions filled, framed, painted and inverted",
     [](RawPage& p) {
         p.record(39, u32s({1, 0, GREEN, 0}));
         p.record(39, u32s({2, 0, BLUE, 0}));
         // The only brush in use for painting: the fill and frame records name brushes 1 and 2 by
         // index, while PAINTRGN takes the current one.
         solidBrush(p, 3, RED);
         p.record(71, regionDrawing(u32s({1}), region({{500, 500, 1000, 1000}})));               // FILLRGN
         p.record(72, regionDrawing(u32s({2, 100, 100}), region({{1500, 500, 2000, 1000}})));  // FRAMERGN
         p.record(74, regionDrawing("", region({{500, 1500, 1000, 2000}})));                   // PAINTRGN
         p.record(73, regionDrawing("", region({{1500, 1500, 2000, 2000}})));                  // INVERTRGN
     },
     {{75, 75, green}, {155, 75, blue}, {175, 55, blue}, {175, 75, white}, {75, 175, red}, {175, 175, black}}},
};

// Found by GoogleTest through the namespace of DrawCase, so a failure prints the case's name
// instead of its bytes.
void PrintTo(const DrawCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(PlayerDrawing, ProbedPixelsShowTheRecords)
{
    RawPage page;
    GetParam().records(page);
    page.eof();
    const Painted painted = paint(page.view());
    // A wrong probe does not stop the loop, so one run reports all the misses of a case.
    for (const Probe& probe : GetParam().probes)
        EXPECT_TRUE(near(painted.image, probe.x, probe.y, probe.colour))
            << "at " << probe.x << "," << probe.y << " found " << std::hex << painted.image.pixel(probe.x, probe.y);
}

// CaseName turns whatever is not a letter or digit into an underscore, and test names must be
// unique: "a b" and "a-b" would collide.
INSTANTIATE_TEST_SUITE_P(Records, PlayerDrawing, ::testing::ValuesIn(drawCases),
                         CaseName());

TEST(PlayerDrawing, HatchedBrushMixesColourAndBackground)
{
    RawPage page;
    // Transparent background mode: the gaps between the hatch lines keep the white of the image.
    page.record(18, u32s({1}));
    page.record(39, u32s({1, 2, BLUE, 4}));
    page.record(37, u32s({1}));
    noPen(page);
    page.record(43, rect(500, 500, 1500, 1500));
    page.eof();
    const QImage image = paint(page.view()).image;
    int blueish = 0, whiteish = 0;
    // Stays 5 pixels inside the square's edges, giving 90 x 90 = 8100 pixels. A solid fill would
    // leave no white and an undrawn one no blue, so both counts must pass 500.
    for (int y = 55; y < 145; ++y)
        for (int x = 55; x < 145; ++x)
            (image.pixel(x, y) == qRgb(255, 255, 255) ? whiteish : blueish)++;
    EXPECT_GT(blueish, 500);
    EXPECT_GT(whiteish, 500);
}

// Text: a run with a spacing array lands where its array puts the characters, and
// escapement 900 turns it upwards.
TEST(PlayerText, SpacingAndEscapementPlaceTheInk)
{
    const auto page = [](int32_t escapement, std::vector<int32_t> dx) {
        RawPage p;
        p.record(82, font(1, -100, escapement, u"Liberation Sans"));
        p.record(37, u32s({1}));
        // Puts the baseline, not the top of the text, on the reference point, image (100, 200);
        // the limits of 201 and 101 below rely on it.
        p.record(22, u32s({24}));  // TA_BASELINE
        p.bytes(RawPage::extTextOutW(1000, 2000, u"IIII", dx, 0x100));
        p.eof();
        return paint(p.view()).image;
    };
    const QRect packed = inkBox(page(0, {}));
    const QRect spread = inkBox(page(0, {400, 400, 400, 400}));
    // Escapement is in tenths of a degree, counterclockwise.
    const QRect upwards = inkBox(page(900, {}));
    // An empty box would slip through the check that packed text is the narrower.
    ASSERT_FALSE(packed.isEmpty());
    ASSERT_FALSE(upwards.isEmpty());
    // Four I's 400 pixels apart (40 in the image): the ink spans at least three gaps.
    EXPECT_GE(spread.width(), 118);
    EXPECT_LT(packed.width(), spread.width() / 2);
    EXPECT_LE(spread.bottom(), 201);  // on the baseline at y = 200
    // Turned upwards: taller than wide, rising from the reference point, the glyphs'
    // tops to the left of the baseline.
    EXPECT_GT(upwards.height(), upwards.width());
    EXPECT_LE(upwards.bottom(), 201);
    EXPECT_LE(upwards.right(), 101);
    // The font's em is 10 image pixels, so the glyphs may reach no more than 12 to the left of the
    // upright baseline at x = 100.
    EXPECT_GE(upwards.left(), 88);
}

} // namespace
} // namespace drawtest
