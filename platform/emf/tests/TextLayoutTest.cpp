// Where the characters of a text record land: spacing, alignment, escapement, transforms
// and the state records around them. Expected positions are worked out by hand in device
// pixels of the fixture device (A4 at 2480 x 3508), then turned into 0.01 mm.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"
#include "platform/emf/TextRecords.h"
#include "platform/emf/tests/PageFixture.h"
#include "platform/emf/tests/RawPage.h"

namespace {

using namespace emftest;

// About 8.468 across and 8.466 down: close, but different enough that each axis needs its own
// factor at these tolerances.
constexpr double PX_X = 21000.0 / 2480, PX_Y = 29700.0 / 3508;  // 0.01 mm per pixel

// Takes the long way through a file written by emfgen, then collects with default options. The
// bytes are held in a named string so that they outlive the view on them.
emf::PageText textOf(const std::string& description)
{
    const std::string bytes = pageBytes(description);
    return emf::collectText(emf::ByteView(bytes));
}

// Returns one JSON object without a comma, so callers place the separators. A negative height
// gives the em height, the escapement is in tenths of a degree, and a width of 0 leaves the width
// open.
std::string font(int height, int escapement = 0, int width = 0)
{
    return R"({"op":"font","height":)" + std::to_string(height) + R"(,"escapement":)" + std::to_string(escapement) +
           R"(,"width":)" + std::to_string(width) + "}";
}

// An alignment mode and where it should put the first character of a run whose reference point is
// (1000, 1000).
struct AlignCase {
    const char* name;
    uint32_t align;
    double firstX, baselineY;  // device pixels
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class Alignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(Alignment, PlacesEveryCharacterFromTheReferencePoint)
{
    const AlignCase c = GetParam();
    const emf::PageText t = textOf(R"({"records":[)" + font(-50) + R"(,{"op":"align","mode":)" +
                                   std::to_string(c.align) +
                                   R"(},{"op":"text","x":1000,"y":1000,"text":"abc","dx":[10,20,30]}]})");
    ASSERT_EQ(t.runs.size(), 1u);
    const auto& chars = t.runs[0].chars;
    ASSERT_EQ(chars.size(), 3u);
    // Each origin is the sum of the advances before it: 0, 10, 10 + 20. The third advance moves no
    // character here but counts towards the run's width of 60.
    const double steps[] = {0, 10, 30};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(chars[i].origin.x, (c.firstX + steps[i]) * PX_X, 0.01) << i;
        EXPECT_NEAR(chars[i].origin.y, c.baselineY * PX_Y, 0.01) << i;
    }
    EXPECT_NEAR(chars[1].advance, 20 * PX_X, 0.01);
    // Alignment moves the characters, while the reference stays the point given in the record.
    EXPECT_NEAR(t.runs[0].reference.x, 1000 * PX_X, 0.01);
}

// The run is 60 pixels wide and its em is 50. Right alignment starts at 1000 - 60 = 940 and
// centring at 1000 - 30 = 970. The ascent is taken as 0.9 em and the descent as 0.2 em, so top
// alignment puts the baseline at 1045 and bottom alignment at 990.
INSTANTIATE_TEST_SUITE_P(TextLayout, Alignment,
                         ::testing::Values(AlignCase{"Baseline", emf::ta::BASELINE, 1000, 1000},
                                           AlignCase{"Top", emf::ta::TOP, 1000, 1000 + 0.9 * 50},
                                           AlignCase{"Bottom", emf::ta::BOTTOM, 1000, 1000 - 0.2 * 50},
                                           AlignCase{"BaselineRight", emf::ta::BASELINE | emf::ta::RIGHT, 940, 1000},
                                           AlignCase{"BaselineCenter", emf::ta::BASELINE | emf::ta::CENTER, 970,
                                                     1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayout, VerticalSpacingMovesUpTheGlyphs)
{
    // With pdy the array holds x and y pairs, and a positive y moves up the page, against the
    // device's y axis. The pair (10, 5) takes b to (1010, 995), and (10, -5) brings c back down to
    // (1020, 1000). Mode 24 is baseline alignment, so y needs no ascent correction.
    const emf::PageText t = textOf(R"({"records":[)" + font(-50) +
                                   R"(,{"op":"align","mode":24},{"op":"text","x":1000,"y":1000,"text":"abc",)"
                                   R"("pdy":true,"dx":[10,5,10,-5,10,0]}]})");
    ASSERT_EQ(t.runs.size(), 1u);
    const auto& chars = t.runs[0].chars;
    EXPECT_NEAR(chars[1].origin.x, 1010 * PX_X, 0.01);
    EXPECT_NEAR(chars[1].origin.y, 995 * PX_Y, 0.01);
    EXPECT_NEAR(chars[2].origin.x, 1020 * PX_X, 0.01);
    EXPECT_NEAR(chars[2].origin.y, 1000 * PX_Y, 0.01);
}

TEST(TextLayout, EscapementTurnsTheBaseline)
{
    // 900 tenths of a degree is a quarter turn counter-clockwise: the advance of 10 becomes a step
    // up the page, from y 1000 to 990, and x stays the same.
    const emf::PageText t = textOf(R"({"records":[)" + font(-50, 900) +
                                   R"(,{"op":"align","mode":24},{"op":"text","x":1000,"y":1000,"text":"up","dx":[10,10]}]})");
    ASSERT_EQ(t.runs.size(), 1u);
    EXPECT_NEAR(t.runs[0].angle, 90, 1e-6);
    EXPECT_NEAR(t.runs[0].chars[1].origin.x, 1000 * PX_X, 0.01);
    EXPECT_NEAR(t.runs[0].chars[1].origin.y, 990 * PX_Y, 0.01);
}

TEST(TextLayout, SpacingDefaultsToTheFontWidthOrHalfAnEm)
{
    // A spacing offset of 0 means the record carries no array.
    RawPage page;
    page.bytes(RawPage::extTextOutW(100, 100, u"ab"));
    emf::PageText plain = emf::collectText(page.view());
    ASSERT_EQ(plain.runs.size(), 1u);
    // 12 / 72 * 2540 is about 423, so with no font selected the advance should be about 212.
    const double em = emf::TextCollector::DEFAULT_POINTS / 72 * 2540;  // 12 pt in 0.01 mm
    EXPECT_NEAR(plain.runs[0].emHeight, em, 1);
    EXPECT_NEAR(plain.runs[0].chars[0].advance, em / 2, 1);

    RawPage wide;
    // Handle 1, then the start of a LOGFONT: height -40, width 30, escapement, orientation and
    // weight 400. The resize fills the rest with zeros, face name included; its extra 4 bytes are
    // the handle.
    std::string lf = u32s({1, static_cast<uint32_t>(-40), 30, 0, 0, 400, 0});
    lf.resize(4 + emf::LOGFONT_SIZE, '\0');
    // Creating the font does not make it current; text uses it once its handle is selected.
    wide.record(emf::rec::EXTCREATEFONTINDIRECTW, lf).record(emf::rec::SELECTOBJECT, u32s({1}));
    wide.bytes(RawPage::extTextOutW(100, 100, u"ab"));
    emf::PageText fixed = emf::collectText(wide.view());
    ASSERT_EQ(fixed.runs.size(), 1u);
    // The font's width of 30 wins over half an em, which would be 20.
    EXPECT_NEAR(fixed.runs[0].chars[0].advance, 30 * PX_X, 0.01);
    EXPECT_NEAR(fixed.runs[0].emHeight, 40 * PX_Y, 0.01);
}

TEST(TextLayout, FontSizeFollowsTheVerticalScale)
{
    // The matrix scales x by 2 and y by 1.5. The em height follows y, 40 * 1.5 = 60, while the
    // spacing follows x, 10 * 2 = 20.
    const emf::PageText t = textOf(R"({"records":[{"op":"world","m":[2,0,0,1.5,0,0]},)" + font(-40) +
                                   R"(,{"op":"text","x":100,"y":100,"text":"tall","dx":[10,10,10,10]}]})");
    ASSERT_EQ(t.runs.size(), 1u);
    EXPECT_NEAR(t.runs[0].emHeight, 60 * PX_Y, 0.01);
    EXPECT_NEAR(t.runs[0].chars[1].origin.x - t.runs[0].chars[0].origin.x, 20 * PX_X, 0.01);
}

TEST(TextLayout, SingularOrNonFiniteTransformsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One matrix with a NaN, one with an infinite offset, one all zero, and one whose determinant
    // is 1 * 4 - 2 * 2 = 0.
    const std::vector<std::string> refused = {
        f32s({nan, 0, 0, 1, 0, 0}), f32s({1, 0, 0, 1, inf, 0}), f32s({0, 0, 0, 0, 0, 0}),
        f32s({1, 2, 2, 4, 0, 0}),  // rank one
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        for (uint32_t how : {emf::rec::SETWORLDTRANSFORM, emf::rec::MODIFYWORLDTRANSFORM}) {
            RawPage page;
            // A valid shift of 100 comes first, so that the result shows what a refusal leaves
            // behind: text at 100 must land at 200. A reader that fell back to the identity would
            // give 100.
            page.record(emf::rec::SETWORLDTRANSFORM, f32s({1, 0, 0, 1, 100, 0}));
            // The modify record carries its mode after the six matrix values; the set record ends
            // with them.
            const std::string body = how == emf::rec::SETWORLDTRANSFORM ? refused[i] : refused[i] + u32s({emf::mwt::LEFTMULTIPLY});
            page.record(how, body);
            page.bytes(RawPage::extTextOutW(100, 100, u"a", {10}));
            std::vector<std::string> notes;
            emf::TextOptions options;
            options.diagnostics = [&notes](const std::string& line) { notes.push_back(line); };
            const emf::PageText t = emf::collectText(page.view(), options);
            ASSERT_EQ(t.runs.size(), 1u) << i;
            EXPECT_NEAR(t.runs[0].reference.x, 200 * PX_X, 0.01) << "case " << i << " record " << how;
            // Exactly one note: the refusal is reported once, and the valid transform before it
            // causes none.
            ASSERT_EQ(notes.size(), 1u) << i;
            EXPECT_NE(notes[0].find("singular or not finite"), std::string::npos);
        }
    }
}

TEST(TextLayout, RestoreReturnsToTheNamedSavedState)
{
    // The saves hold BASELINE first, then BOTTOM. Restoring -5 reaches beyond both and must leave
    // RIGHT in force. A positive 1 names the first save counted from the oldest, and returning to
    // it also discards the second. If the second were kept, the later -1 would bring back BOTTOM
    // instead of leaving BASELINE.
    RawPage page;
    page.record(emf::rec::SETTEXTALIGN, u32s({emf::ta::BASELINE}))
        .record(emf::rec::SAVEDC, "")
        .record(emf::rec::SETTEXTALIGN, u32s({emf::ta::BOTTOM}))
        .record(emf::rec::SAVEDC, "")
        .record(emf::rec::SETTEXTALIGN, u32s({emf::ta::RIGHT}))
        .record(emf::rec::RESTOREDC, u32s({static_cast<uint32_t>(-5)}))  // too far back: refused
        .bytes(RawPage::extTextOutW(100, 100, u"a", {10}))
        .record(emf::rec::RESTOREDC, u32s({1}))  // the first save
        .bytes(RawPage::extTextOutW(100, 100, u"b", {10}))
        .record(emf::rec::RESTOREDC, u32s({static_cast<uint32_t>(-1)}))  // nothing left to restore
        .bytes(RawPage::extTextOutW(100, 100, u"c", {10}));
    const emf::PageText t = emf::collectText(page.view());
    ASSERT_EQ(t.runs.size(), 3u);
    EXPECT_EQ(t.runs[0].textAlign, emf::ta::RIGHT);
    EXPECT_EQ(t.runs[1].textAlign, emf::ta::BASELINE);
    EXPECT_EQ(t.runs[2].textAlign, emf::ta::BASELINE);
}

TEST(TextLayout, FontsFollowSelectionStockObjectsAndHandleReuse)
{
    std::string lf = u32s({1, static_cast<uint32_t>(-80), 0, 0, 0, 700, 0});
    lf.resize(4 + emf::LOGFONT_SIZE, '\0');
    RawPage page;
    // Handle 1 is first a font and then, once deleted, a pen. The stock font is selected before
    // the deletion and must stay current when the pen is selected. A reader that still took handle
    // 1 for the old font would give the last run its height of -80 instead of the stock font's 0.
    page.record(emf::rec::EXTCREATEFONTINDIRECTW, lf)
        .record(emf::rec::SELECTOBJECT, u32s({1}))
        .bytes(RawPage::extTextOutW(100, 100, u"big", {10, 10, 10}))
        .record(emf::rec::SELECTOBJECT, u32s({emf::STOCK_OBJECT_FLAG | 13}))  // system font
        .bytes(RawPage::extTextOutW(100, 200, u"stock", {10, 10, 10, 10, 10}))
        .record(emf::rec::DELETEOBJECT, u32s({1}))
        .record(emf::rec::CREATEPEN, u32s({1, 0, 1, 1, 0}))
        .record(emf::rec::SELECTOBJECT, u32s({1}))  // the pen: the font stays
        .bytes(RawPage::extTextOutW(100, 300, u"pen", {10, 10, 10}));
    const emf::PageText t = emf::collectText(page.view());
    ASSERT_EQ(t.runs.size(), 3u);
    EXPECT_NEAR(t.runs[0].emHeight, 80 * PX_Y, 0.01);
    EXPECT_EQ(t.runs[0].font.weight, 700);
    EXPECT_EQ(t.runs[1].font.height, 0);
    EXPECT_EQ(t.runs[2].font.height, 0);
}

TEST(TextLayout, EveryTextRecordKindIsRead)
{
    // ANSI text is Windows-1252; small text comes with and without its rectangle and in
    // one- or two-byte characters; a UTF-16 pair is one character.
    const emf::PageText t = textOf(R"({"records":[)" + font(-40) + R"(,
        {"op":"text","x":100,"y":100,"text":"5 café","ansi":true,"advance":20},
        {"op":"smalltext","x":100,"y":200,"text":"small"},
        {"op":"smalltext","x":100,"y":300,"text":"wide","options":0},
        {"op":"text","x":100,"y":400,"text":"a😀b","dx":[10,5,5,10]}]})");
    ASSERT_EQ(t.runs.size(), 4u);
    EXPECT_EQ(t.runs[0].text(), U"5 café");
    EXPECT_EQ(emf::fromWindows1252(0x80), U'€');  // where the code page leaves Latin-1
    EXPECT_EQ(t.runs[1].text(), U"small");
    EXPECT_EQ(t.runs[2].text(), U"wide");
    EXPECT_EQ(t.runs[3].text(), U"a😀b");
    // The emoji is two UTF-16 units, each with a spacing entry of its own, so its advance is 5 + 5
    // = 10 and b takes the fourth entry.
    EXPECT_NEAR(t.runs[3].chars[2].origin.x - t.runs[3].chars[1].origin.x, 10 * PX_X, 0.01);

    // Several strings in one record, each at its own point (no writer of ours makes these).
    auto emrText = [](int32_t x, int32_t y, uint32_t offString, uint32_t offDx) {
        // A 40-byte string entry: the point, a length of 2, the string's offset, options, an empty
        // rectangle and the spacing array's offset.
        return u32s({static_cast<uint32_t>(x), static_cast<uint32_t>(y), 2, offString, 0, 0, 0, 0, 0, offDx});
    };
    // Offsets count from the start of the record, including the type and size that body leaves
    // out. The fixed part is 8 + 16 + 4 + 8 + 4 = 40 bytes and two entries follow, so the strings
    // lie at 120 and 124 and the spacing arrays at 128 and 136.
    const uint32_t head = 40 + 2 * 40;
    std::string body = u32s({0, 0, 0, 0, 1}) + f32s({1, 1}) + u32s({2});
    body += emrText(100, 500, head, head + 8) + emrText(300, 600, head + 4, head + 16);
    // The explicit lengths are needed because the text contains zero bytes, at which a plain
    // literal would end.
    body += std::string("o\0k\0", 4) + std::string("n\0o\0", 4) + u32s({10, 10, 20, 20});
    RawPage poly;
    poly.record(emf::rec::POLYTEXTOUTW, body);
    const emf::PageText p = emf::collectText(poly.view());
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].text(), U"ok");
    EXPECT_EQ(p.runs[1].text(), U"no");
    // The second string uses its own point and spacing: 300 + 20.
    EXPECT_NEAR(p.runs[1].chars[1].origin.x, 320 * PX_X, 0.01);
}

TEST(TextLayout, CharactersOutsideTheFrameAreDropped)
{
    // The characters start at -25, -15, -5 and 5. a and b end at or before -5 and are dropped; c
    // starts outside but reaches 5 and is kept. The second text lies wholly above the frame and
    // leaves no run at all, not an empty one.
    const emf::PageText t = textOf(R"({"records":[)" + font(-40) +
                                   R"(,{"op":"align","mode":24},{"op":"text","x":-25,"y":1000,"text":"abcd","dx":[10,10,10,10]},)"
                                   R"({"op":"text","x":100,"y":-500,"text":"gone","dx":[10,10,10,10]}]})");
    ASSERT_EQ(t.runs.size(), 1u);
    EXPECT_EQ(t.runs[0].text(), U"cd");
}

} // namespace
