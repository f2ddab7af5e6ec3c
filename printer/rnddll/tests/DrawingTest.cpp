// Brushes, pens, paths and clipping as the engine hands them to the driver, judged on the
// pages the driver sent.
#include "DriverHarness.h"

#include "printer/common/compress/tests/CompressFixture.h"
#include "printer/platform/engine/EngineState.h"

#include "platform/emf/Header.h"
#include "platform/emf/RecordTypes.h"

#include <algorithm>

namespace rndtest {
namespace {

namespace rec = emf::rec;
// Draws through the driver's path, line and clip calls, ends the page, and then reads the EMF
// records it produced. Pages are separate streams with their own object numbers, so several tests
// send a page and start another to see what has to be created again. Within a page the order of
// drawing matters, because the driver leaves out a selection, move or clip that is already in
// force, and the expected lists show those gaps. Record fields are read by byte offset from the
// start of the record, whose first 8 bytes are its type and size. The high bit set here marks a
// stock object in place of one the page created.
constexpr std::uint32_t STOCK = 0x80000000;
constexpr std::uint32_t PS_GEOMETRIC = 0x10000, PS_ENDCAP_FLAT = 0x200, PS_JOIN_BEVEL = 0x1000,
                        PS_USERSTYLE = 7, PS_JOIN_MITER = 0x2000;

// Returns the object handles in the order the page selected them. Repeats are kept, so a needless
// second selection shows up as an extra entry.
std::vector<std::uint32_t> selected(const std::string& page)
{
    std::vector<std::uint32_t> out;
    for (const auto& r : ofType(page, rec::SELECTOBJECT))
        out.push_back(r.bytes.u32(8));
    return out;
}

// Closed path with corners at left and left + side, so square(20, 20, 10) reaches from 20 to 30.
gdi::Path square(LONG left, LONG top, LONG side)
{
    return gdi::Path::polyline({{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}}, true);
}

using Drawing = PageDrawing;

// The second red fill adds no record at all, and black and white use stock brushes 4 and 0 without
// creating anything. That leaves the selections 1, stock 4, stock 0 for four fills.
TEST_F(Drawing, SolidBrushesAreCreatedOncePerPageAndBlackAndWhiteAreStock)
{
    auto red = gdi::Brush::solid(0x0000FF);
    auto black = gdi::Brush::solid(0);
    auto white = gdi::Brush::solid(0xFFFFFF);
    auto a = square(10, 10, 50), b = square(100, 10, 50);
    ASSERT_TRUE(fillPath(&a, red));
    ASSERT_TRUE(fillPath(&b, red));
    ASSERT_TRUE(fillPath(&a, black));
    ASSERT_TRUE(fillPath(&b, white));
    ASSERT_TRUE(sendPage());
    // A new page starts with an empty object table, so red is created and selected afresh and
    // takes index 1 again.
    ASSERT_TRUE(startPage());
    ASSERT_TRUE(fillPath(&a, red));
    const auto sent = finish();
    ASSERT_EQ(sent.size(), 2u);

    const auto created = ofType(sent[0], rec::CREATEBRUSHINDIRECT);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].bytes.u32(8), 1u) << "index";
    EXPECT_EQ(created[0].bytes.u32(12), 0u) << "BS_SOLID";
    EXPECT_EQ(created[0].bytes.u32(16), 0x0000FFu);
    EXPECT_EQ(selected(sent[0]), (std::vector<std::uint32_t>{1, STOCK | 4, STOCK | 0}));

    const auto again = ofType(sent[1], rec::CREATEBRUSHINDIRECT);
    ASSERT_EQ(again.size(), 1u) << "created again on the next page";
    EXPECT_EQ(again[0].bytes.u32(8), 1u);
    EXPECT_EQ(selected(sent[1]), (std::vector<std::uint32_t>{1}));
}

// The hatch is used three times but realised once. Moving the origin to (3, 4) writes one origin
// record and selects the hatch again; the pattern that follows has the same origin, so no second
// one is written.
TEST_F(Drawing, HatchAndPatternBrushesAreRealisedThroughTheEngine)
{
    // The first colour of the table becomes the background colour, the second the colour of the
    // hatch lines.
    auto hatch = gdi::Brush::hatch(2, gdi::Xlate({0x00FFFF, 0xFF0000}));
    gdi::Bitmap tile(BMF_24BPP, 8, 8, false, 0x40);
    auto pattern = gdi::Brush::pattern(tile);
    auto a = square(10, 10, 50);
    ASSERT_TRUE(fillPath(&a, hatch));
    ASSERT_TRUE(fillPath(&a, hatch));
    POINTL shifted{3, 4};
    ASSERT_TRUE(fillPath(&a, hatch, nullptr, 0x0D0D, FP_ALTERNATEMODE, &shifted));
    ASSERT_TRUE(fillPath(&a, pattern, nullptr, 0x0D0D, FP_ALTERNATEMODE, &shifted));
    EXPECT_EQ(hatch.realizeCalls(), 1);
    const auto page = finish().at(0);

    const auto bk = ofType(page, rec::SETBKCOLOR);
    ASSERT_EQ(bk.size(), 1u);
    EXPECT_EQ(bk[0].bytes.u32(8), 0x00FFFFu);
    const auto hatched = ofType(page, rec::CREATEBRUSHINDIRECT);
    ASSERT_EQ(hatched.size(), 1u);
    EXPECT_EQ(hatched[0].bytes.u32(12), 2u) << "BS_HATCHED";
    EXPECT_EQ(hatched[0].bytes.u32(16), 0xFF0000u);
    EXPECT_EQ(hatched[0].bytes.u32(20), 2u);
    EXPECT_EQ(ofType(page, rec::SETBRUSHORGEX).size(), 1u);
    // Selected, then again after the origin moved; then the pattern.
    EXPECT_EQ(selected(page), (std::vector<std::uint32_t>{1, 1, 2}));
    const auto dib = ofType(page, rec::CREATEDIBPATTERNBRUSHPT);
    ASSERT_EQ(dib.size(), 1u);
    EXPECT_EQ(dib[0].bytes.u32(16), 32u) << "bitmap info at 32";
    EXPECT_EQ(dib[0].bytes.u32(20), 40u) << "24-bit bitmap info has no colour table";
    // A row of 8 pixels at 3 bytes is 24 bytes, already a multiple of 4, so it needs no padding.
    EXPECT_EQ(dib[0].bytes.u32(28), 8u * 24u) << "bits: 8 rows of 24 bytes";
    compresstest::expectUemfAccepts(page);
}

// Such a path becomes a move and a line, with no path bracket, and the move is left out when the
// pen is already at the start point.
TEST_F(Drawing, TwoPointPathsAreDrawnAsLines)
{
    auto black = gdi::Brush::solid(0);
    auto first = gdi::Path::polyline({{10, 10}, {50, 50}});
    auto onward = gdi::Path::polyline({{50, 50}, {90, 10}});
    auto closedPair = gdi::Path::polyline({{5, 5}, {9, 9}}, true);
    auto attrs = gdi::LineAttrs::cosmetic();
    ASSERT_TRUE(strokePath(&first, &black, &attrs));
    ASSERT_TRUE(strokePath(&onward, &black, &attrs));
    // The call reports failure yet its line is on the page, and it leaves the position at (9, 9).
    EXPECT_FALSE(fillPath(&closedPair, black)) << "a fill of a line fails";
    // It starts where the second stroke ended, at (90, 10), but the fill's line has moved the
    // position since, so a move is needed.
    ASSERT_TRUE(lineTo(black, {90, 10}, {90, 90}));
    const auto page = finish().at(0);
    const auto types = drawnTypes(page);
    EXPECT_EQ(std::count(types.begin(), types.end(), rec::BEGINPATH), 0);
    const auto moves = ofType(page, rec::MOVETOEX);
    const auto lines = ofType(page, rec::LINETO);
    // The second stroke starts where the first ended; the fill's line and DrvLineTo do not.
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].bytes.i32(8), 10);
    EXPECT_EQ(moves[1].bytes.i32(8), 5);
    EXPECT_EQ(moves[2].bytes.i32(8), 90);
    // One line for each of the four calls: the closed pair adds no line back to its start.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].bytes.i32(8), 90);
    EXPECT_EQ(lines[1].bytes.i32(12), 10);
}

// The ellipse flag on the path decides the record, not the shape of its curves. The record's right
// and bottom edges are one more than those of the rectangle given: 300 and 200 become 301 and 201.
TEST_F(Drawing, AnEllipsePathIsWrittenAsEllipseInsideAPath)
{
    auto blue = gdi::Brush::solid(0xFF0000);
    auto oval = gdi::Path::ellipse({100, 100, 300, 200});
    // Same figures and curve count, marked as Béziers only.
    auto notFlagged = gdi::Path::of(oval.figures(), PO_BEZIERS, 4);
    ASSERT_TRUE(fillPath(&oval, blue));
    ASSERT_TRUE(fillPath(&notFlagged, blue));
    const auto page = finish().at(0);
    const auto ellipses = ofType(page, rec::ELLIPSE);
    ASSERT_EQ(ellipses.size(), 1u);
    EXPECT_EQ(ellipses[0].bytes.i32(8), 100);
    EXPECT_EQ(ellipses[0].bytes.i32(12), 100);
    EXPECT_EQ(ellipses[0].bytes.i32(16), 301);
    EXPECT_EQ(ellipses[0].bytes.i32(20), 201);
    auto types = drawnTypes(page);
    const auto at = std::find(types.begin(), types.end(), rec::ELLIPSE);
    ASSERT_NE(at, types.end());
    EXPECT_EQ(*(at - 1), rec::BEGINPATH);
    EXPECT_EQ(*(at + 1), rec::ENDPATH);
    EXPECT_EQ(ofType(page, rec::POLYDRAW16).size(), 1u) << "the same curves without the flag stay a path";
}

// The steps share one page and depend on their order, since each clip is compared with the one the
// step before left in force. Seven calls yield three records.
TEST_F(Drawing, ClipRecordsFollowTheClipObject)
{
    auto red = gdi::Brush::solid(0x0000FF);
    // Covers 20 to 30, so the rectangle up to 100 can't cut it and writes nothing, while the one
    // up to 25 does.
    auto inside = square(20, 20, 10);
    auto containing = gdi::Clip::rect({0, 0, 100, 100});
    auto cutting = gdi::Clip::rect({0, 0, 25, 25});
    auto outline = gdi::Path::polyline({{0, 0}, {60, 0}, {0, 60}}, true);
    auto complex = gdi::Clip::complex(outline, 7);
    // A complex clip whose outline the engine can't supply fails the fill, and no clip record is
    // written for it.
    auto noPath = gdi::Clip::complexWithoutPath(8);

    struct Step {
        const char* name;
        CLIPOBJ* clip;
        bool succeeds;
    };
    const Step steps[] = {
        {"containing rectangle", &containing, true},
        {"cutting rectangle", &cutting, true},
        {"same rectangle again", &cutting, true},
        {"complex", &complex, true},
        {"same complex region", &complex, true},
        {"none", nullptr, true},
        {"complex without outline", &noPath, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(fillPath(&inside, red, s.clip) != 0, s.succeeds);
    }
    // The driver obtains each complex clip's outline from the engine as a path, which has to be
    // released again.
    EXPECT_EQ(gdi::livePaths(), 0u) << "clip outlines are given back";
    const auto page = finish().at(0);
    std::vector<std::uint32_t> clips;
    for (auto t : drawnTypes(page))
        if (t == rec::INTERSECTCLIPRECT || t == rec::SELECTCLIPPATH || t == rec::EXTSELECTCLIPRGN)
            clips.push_back(t);
    // The clip path replaces the rectangle (RGN_COPY); nothing is written for equal clips.
    EXPECT_EQ(clips, (std::vector<std::uint32_t>{rec::INTERSECTCLIPRECT, rec::SELECTCLIPPATH, rec::EXTSELECTCLIPRGN}));
    const auto clipPath = ofType(page, rec::SELECTCLIPPATH);
    ASSERT_EQ(clipPath.size(), 1u);
    EXPECT_EQ(clipPath[0].bytes.u32(8), 5u) << "RGN_COPY";
    compresstest::expectUemfAccepts(page);
}

// With no path given, the clip's own outline is the shape to fill, so clipping to it as well would
// be pointless. Without a clip there is nothing to fill and the call fails.
TEST_F(Drawing, AMissingPathFillsTheClipOutlineWithoutClipping)
{
    auto red = gdi::Brush::solid(0x0000FF);
    auto outline = gdi::Path::polyline({{0, 0}, {60, 0}, {0, 60}}, true);
    auto complex = gdi::Clip::complex(outline, 9);
    ASSERT_TRUE(fillPath(nullptr, red, &complex));
    EXPECT_EQ(gdi::livePaths(), 0u);
    EXPECT_FALSE(fillPath(nullptr, red, nullptr));
    const auto page = finish().at(0);
    EXPECT_EQ(ofType(page, rec::SELECTCLIPPATH).size(), 0u);
    EXPECT_EQ(ofType(page, rec::FILLPATH).size(), 1u);
}

// One stroke and the pen it must lead to. Attributes and brush are held as functions, so each case
// makes its own when it runs, and no brush carries a realisation over from another case.
struct PenCase {
    const char* name;
    std::function<gdi::LineAttrs()> attrs;
    std::function<gdi::Brush()> brush;
    // Empty means a transform that fails, not the identity.
    std::optional<XFORML> xform;
    std::uint32_t type;  // 0: a stock pen
    // For a stock pen the style holds the expected handle, and width and colour are not looked at.
    std::uint32_t style, width, color;
    // Dash and gap lengths as written to the record, after scaling and after shifting by the style
    // state.
    std::vector<std::uint32_t> entries;
};

TEST_F(Drawing, PensFollowLineAttributesBrushAndTransform)
{
    auto red = [] { return gdi::Brush::solid(0x0000FF); };
    // A width of 4.4 scaled by 2 is 8.8 and becomes 9; if the transform fails it stays unscaled
    // and becomes 4. A dashed cosmetic line turns into a geometric pen with its units times 8, so
    // 3 and 1 give 24 and 8. Style state 12 into {10, 5, 3} uses up the 10 and 2 of the 5: the
    // array restarts with the remaining 3, then 3, 10 and the used 2. A starting gap puts a 0 in
    // front; otherwise this shifted array ends in 0. State 18 equals the whole sum and leaves the
    // array as it was.
    const PenCase cases[] = {
        {"cosmetic black", [] { return gdi::LineAttrs::cosmetic(); }, [] { return gdi::Brush::solid(0); },
         std::nullopt, 0, STOCK | 7, 0, 0, {}},
        {"cosmetic red width 1", [] { return gdi::LineAttrs::cosmetic(); }, red, std::nullopt, rec::CREATEPEN, 0, 0,
         0x0000FF, {}},
        {"cosmetic red width 3", [] { return gdi::LineAttrs::cosmetic(3); }, red, std::nullopt, rec::CREATEPEN, 0, 3,
         0x0000FF, {}},
        {"dashed cosmetic", [] { return gdi::LineAttrs::cosmetic().styled({3, 1}); }, red, std::nullopt,
         rec::EXTCREATEPEN, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_BEVEL | PS_USERSTYLE, 1, 0x0000FF, {24, 8}},
        {"geometric scaled by 2", [] { return gdi::LineAttrs::geometric(4.4f).with(0, JOIN_MITER, ENDCAP_BUTT); }, red,
         XFORML{2, 0, 0, 2, 0, 0}, rec::EXTCREATEPEN, PS_GEOMETRIC | PS_JOIN_MITER | PS_ENDCAP_FLAT, 9, 0x0000FF, {}},
        {"geometric, failing transform", [] { return gdi::LineAttrs::geometric(4.4f); }, red, std::nullopt,
         rec::EXTCREATEPEN, PS_GEOMETRIC, 4, 0x0000FF, {}},
        {"pattern brush", [] { return gdi::LineAttrs::cosmetic(2); },
         [] { return gdi::Brush::pattern(gdi::Bitmap(BMF_24BPP, 4, 4)); }, std::nullopt, rec::CREATEPEN, 0, 2, 0x7B7B7B,
         {}},
        {"style state 12", [] { return gdi::LineAttrs::geometric(1).styled({10, 5, 3}, 12); }, red, std::nullopt,
         rec::EXTCREATEPEN, PS_GEOMETRIC | PS_USERSTYLE, 1, 0x0000FF, {3, 3, 10, 2, 0}},
        {"style state 12, start gap", [] { return gdi::LineAttrs::geometric(1).styled({10, 5, 3}, 12, true); }, red,
         std::nullopt, rec::EXTCREATEPEN, PS_GEOMETRIC | PS_USERSTYLE, 1, 0x0000FF, {0, 3, 3, 10, 2}},
        {"style state 0, start gap", [] { return gdi::LineAttrs::geometric(1).styled({10, 5, 3}, 0, true); }, red,
         std::nullopt, rec::EXTCREATEPEN, PS_GEOMETRIC | PS_USERSTYLE, 1, 0x0000FF, {0, 10, 5, 3, 0}},
        {"style state past the array", [] { return gdi::LineAttrs::geometric(1).styled({10, 5, 3}, 18); }, red,
         std::nullopt, rec::EXTCREATEPEN, PS_GEOMETRIC | PS_USERSTYLE, 1, 0x0000FF, {10, 5, 3}},
    };
    std::vector<std::string> names;
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto attrs = c.attrs();
        auto brush = c.brush();
        auto line = gdi::Path::polyline({{10, 10}, {60, 10}, {60, 60}});
        // The transform must outlive the stroke call, so it is a named object here.
        auto xform = c.xform ? gdi::Xform(*c.xform) : gdi::Xform::failing();
        ASSERT_TRUE(strokePath(&line, &brush, &attrs, &xform));
        ASSERT_TRUE(sendPage());
        // Every case gets a page to itself, so its pen is the only one there and page i belongs to
        // case i.
        ASSERT_TRUE(startPage());
    }
    ASSERT_TRUE(sendPage());
    ASSERT_TRUE(endDoc());
    const auto sent = pages();
    // The loop opens a page after the last case too, and that blank page is sent as well.
    ASSERT_EQ(sent.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PenCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string& page = sent[i];
        compresstest::expectUemfAccepts(page);
        if (c.type == 0) {
            EXPECT_EQ(ofType(page, rec::CREATEPEN).size() + ofType(page, rec::EXTCREATEPEN).size(), 0u);
            EXPECT_EQ(selected(page), (std::vector<std::uint32_t>{c.style}));
            continue;
        }
        const auto pens = ofType(page, c.type);
        ASSERT_EQ(pens.size(), 1u);
        const auto& r = pens[0].bytes;
        // The simple pen record stores its width as a point, so the colour comes at 24, after the
        // unused second coordinate.
        if (c.type == rec::CREATEPEN) {
            EXPECT_EQ(r.u32(12), c.style);
            EXPECT_EQ(r.u32(16), c.width);
            EXPECT_EQ(r.u32(24), c.color);
        } else {
            EXPECT_EQ(r.u32(28), c.style);
            EXPECT_EQ(r.u32(32), c.width);
            EXPECT_EQ(r.u32(40), c.color);
            std::vector<std::uint32_t> entries;
            // Offset 48 holds the number of entries and the entries follow from 52.
            for (std::uint32_t k = 0; k < r.u32(48); ++k)
                entries.push_back(r.u32(52 + 4 * k));
            EXPECT_EQ(entries, c.entries);
            // The record is 4 bytes longer than its entries need, since the fixed part of 56 bytes
            // already includes room for one: five entries make 76 bytes.
            EXPECT_EQ(pens[0].size(), 56 + 4 * c.entries.size());
        }
    }
}

// Red, red, green, red creates two pens and makes three selections; the return to red selects the
// first pen again instead of creating a third.
TEST_F(Drawing, ThePenIsSelectedOnlyWhenItChanges)
{
    auto red = gdi::Brush::solid(0x0000FF);
    auto green = gdi::Brush::solid(0x00FF00);
    auto attrs = gdi::LineAttrs::cosmetic(2);
    auto line = gdi::Path::polyline({{10, 10}, {60, 10}, {60, 60}});
    for (gdi::Brush* b : {&red, &red, &green, &red})
        ASSERT_TRUE(strokePath(&line, b, &attrs));
    ASSERT_TRUE(strokePath(&line, nullptr, nullptr));  // no brush at all: the null pen
    const auto page = finish().at(0);
    EXPECT_EQ(ofType(page, rec::CREATEPEN).size(), 2u);
    EXPECT_EQ(selected(page), (std::vector<std::uint32_t>{1, 2, 1, STOCK | 8}));
}

// Every refused call runs on the same open page, and the good fill at the end must still work.
// Exactly one fill record on the page shows that none of the refused fills left one behind.
TEST_F(Drawing, BadObjectsFailTheCallWithoutStoppingThePage)
{
    auto red = gdi::Brush::solid(0x0000FF);
    auto attrs = gdi::LineAttrs::cosmetic();
    auto good = square(10, 10, 20);
    auto empty = gdi::Path::of({}, 0, 0);
    auto onePoint = gdi::Path::polyline({{5, 5}});
    // Claims three curves but holds no figures, so the count alone must not be believed.
    auto noFiguresButCurves = gdi::Path::of({}, 0, 3);
    struct Case {
        const char* name;
        std::function<BOOL()> call;
    };
    // A hatch needs a table of exactly two colours, which is why three fail as well as none. Line
    // attributes without a brush are refused, although a stroke with neither is accepted and uses
    // the null pen.
    const Case cases[] = {
        {"hatch with a table of 3", [&] {
             auto b = gdi::Brush::hatch(1, gdi::Xlate({1, 2, 3}));
             return fillPath(&good, b);
         }},
        {"hatch without a table", [&] {
             auto b = gdi::Brush::hatch(1, std::nullopt);
             return fillPath(&good, b);
         }},
        {"pattern brush without pattern", [&] {
             auto b = gdi::Brush::pattern(std::nullopt);
             return fillPath(&good, b);
         }},
        {"8-bit pattern without colours", [&] {
             auto b = gdi::Brush::pattern(gdi::Bitmap(BMF_8BPP, 4, 4));
             return fillPath(&good, b);
         }},
        {"realisation memory refused", [&] {
             auto b = gdi::Brush::hatch(1, gdi::Xlate({1, 2}));
             b.failAllocation();
             return fillPath(&good, b);
         }},
        {"empty path", [&] { return strokePath(&empty, &red, &attrs); }},
        {"one-point path", [&] { return strokePath(&onePoint, &red, &attrs); }},
        {"path without points", [&] { return strokePath(&noFiguresButCurves, &red, &attrs); }},
        {"no path, no clip", [&] { return strokePath(nullptr, &red, &attrs); }},
        {"line attributes without brush", [&] { return strokePath(&good, nullptr, &attrs); }},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.call()) << c.name;
    ASSERT_TRUE(fillPath(&good, red));
    const auto page = finish().at(0);
    EXPECT_EQ(ofType(page, rec::FILLPATH).size(), 1u);
    compresstest::expectUemfAccepts(page);
}

// Mixes solid and hatched brushes, dashed and wide pens, both kinds of clip and an ellipse on one
// page, then checks the result with three independent readers: the record checker, the header
// reader and the SVG converter.
TEST_F(Drawing, EveryRecordOfAFullPagePassesEveryReader)
{
    auto red = gdi::Brush::solid(0x0000FF);
    auto hatch = gdi::Brush::hatch(3, gdi::Xlate({0xFFFFFF, 0x008000}));
    auto dashed = gdi::LineAttrs::cosmetic().styled({4, 2});
    auto wide = gdi::LineAttrs::geometric(6).with(0, JOIN_BEVEL, ENDCAP_SQUARE);
    auto box = square(500, 500, 1000);
    auto oval = gdi::Path::ellipse({2000, 500, 3000, 1200});
    auto zigzag = gdi::Path::polyline({{100, 3000}, {400, 3300}, {700, 3000}, {1000, 3300}});
    auto outline = gdi::Path::polyline({{0, 0}, {4000, 0}, {0, 6000}}, true);
    auto clip = gdi::Clip::complex(outline, 3);
    auto rectClip = gdi::Clip::rect({0, 0, 2000, 2000});
    ASSERT_TRUE(fillPath(&box, red, &rectClip));
    ASSERT_TRUE(strokeAndFillPath(&oval, red, &wide, hatch));
    ASSERT_TRUE(strokePath(&zigzag, &red, &dashed, nullptr, &clip));
    ASSERT_TRUE(lineTo(red, {100, 100}, {4000, 100}));
    ASSERT_TRUE(sendPage());
    ASSERT_TRUE(startPage());
    // The second page begins without the first page's brush, pens or clip, so it must stand on its
    // own when read alone.
    ASSERT_TRUE(fillPath(&box, red));
    const auto sent = finish();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& page : sent) {
        compresstest::expectUemfAccepts(page);
        const emf::Header h = emf::readHeader(emf::ByteView(page));
        // The totals in the header have to match the finished page, in bytes and in records, and
        // the end record has to come last.
        EXPECT_EQ(h.declaredBytes, page.size());
        EXPECT_EQ(h.declaredRecords, recordsOf(page).size());
        EXPECT_EQ(typesOf(page).back(), rec::EOF_);
    }
    // Finding an ellipse element shows that the shape survives conversion as an ellipse and not
    // merely as curves.
    const std::string svg = compresstest::svgOf(sent[0]);
    EXPECT_NE(svg.find("<ellipse"), std::string::npos) << svg.substr(0, 2000);
    EXPECT_NE(svg.find("<path"), std::string::npos);
    const std::string second = compresstest::svgOf(sent[1]);
    EXPECT_NE(second.find("<path"), std::string::npos);
}

} // namespace
} // namespace rndtest
