#include <gtest/gtest.h>

#include <functional>

#include "DrawRecords.h"
#include "PagePainting.h"

namespace drawtest {
namespace {

using emftest::RawPage;

struct BadCase {
    const char* name;
    std::function<void(RawPage&)> records;
    const char* diagnostic;  // a part of the line the record must leave
};

const BadCase badCases[] = {
    {"rectangle record too short", [](RawPage& p) { p.record(43, u32s({1, 2})); }, "skipped"},
    {"point count past the record", [](RawPage& p) { p.record(3, rect(0, 0, 0, 0) + u32s({1000000, 1, 2})); },
     "points reach past"},
    {"16-bit point count past the record", [](RawPage& p) { p.record(86, rect(0, 0, 0, 0) + u32s({0xFFFFFFFF})); },
     "points reach past"},
    {"a million figures in a short record",
     [](RawPage& p) { p.record(8, rect(0, 0, 0, 0) + u32s({1000000, 4, 4})); }, "figures reach past"},
    {"figure counts that disagree with the total",
     [](RawPage& p) { p.record(8, rect(0, 0, 0, 0) + u32s({2, 3, 2, 2, 0, 0, 1, 1, 2, 2, 3, 3})); },
     "add up to 4, not 3"},
    {"pen record too short", [](RawPage& p) { p.record(38, u32s({1, 0})); }, "skipped"},
    {"text count past the record",
     [](RawPage& p) {
         std::string t = RawPage::extTextOutW(10, 10, u"ab", {}, 0x100);
         t[44] = '\x7f';  // character count
         p.bytes(t);
     },
     "skipped"},
    {"a million region rectangles in a short record",
     [](RawPage& p) { p.record(75, u32s({48, 5}) + u32s({32, 1, 1000000, 16000000}) + rect(0, 0, 0, 0) + rect(0, 0, 9, 9)); },
     "1000000 region rectangles reach past"},
    {"region data past the record",
     [](RawPage& p) { p.record(71, rect(0, 0, 0, 0) + u32s({4000, 1}) + region({{0, 0, 9, 9}})); },
     "does not fit a record"},
    {"poly-draw point types past the record",
     [](RawPage& p) { p.record(92, rect(0, 0, 0, 0) + u32s({3, 0, 0, 0})); }, "types of 3 points reach past"},
    {"unknown record type", [](RawPage& p) { p.record(4000, u32s({1})).record(4000, u32s({2})); },
     "type 4000 are not drawn"},
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerBadInput : public ::testing::TestWithParam<BadCase> {};

// The bad record is skipped with a line, and the page goes on: a rectangle after it is drawn.
TEST_P(PlayerBadInput, TheRecordIsSkippedAndThePageGoesOn)
{
    RawPage page;
    GetParam().records(page);
    solidBrush(page, 9, RED);
    page.record(43, rect(500, 500, 1500, 1500));
    page.eof();
    const Painted painted = paint(page.view());
    EXPECT_TRUE(near(painted.image, 100, 100, qRgb(255, 0, 0)));
    int matching = 0;
    for (const std::string& line : painted.diagnostics)
        matching += line.find(GetParam().diagnostic) != std::string::npos;
    EXPECT_EQ(matching, 1) << "diagnostics: " << ::testing::PrintToString(painted.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(Records, PlayerBadInput, ::testing::ValuesIn(badCases), CaseName());

// 100,000 saves, each with a clip: the saved states stay bounded and restoring all of
// them brings back the page's first state.
TEST(PlayerBadInput, ManySavesAndRestoresEndWhereTheyStarted)
{
    RawPage page;
    solidBrush(page, 1, RED);
    noPen(page);
    for (int i = 0; i < 100000; ++i)
        page.record(33, "");
    page.record(30, rect(0, 0, 10, 10));
    page.record(34, u32s({1}));  // back to the first level
    page.record(43, rect(500, 500, 1500, 1500));
    page.eof();
    const Painted painted = paint(page.view());
    EXPECT_TRUE(near(painted.image, 100, 100, qRgb(255, 0, 0)));
}

// A page's frame can disagree with its device without bound, and the map onto the target
// then squashes or stretches text far out of proportion. Such glyphs must not reach the
// font engine's glyph cache (its rasteriser gives up on them and the cache copies from
// nothing); they are drawn as outlines, and glyphs larger than any page are left out.
struct DistortedText {
    const char* name;
    emf::XForm deviceToImage;
    int32_t x, y;  // reference point, device pixels
    bool inked;
};

const DistortedText distortedTexts[] = {
    {"squashed flat", {58, 0, 0, 0.029, 0, 0}, 0, 1000, true},
    {"squashed narrow", {0.5, 0, 0, 58, 0, 0}, 0, -20, true},
    {"sheared flat", {58, 0, 40, 0.029, -40400, 0}, 0, 1000, true},
    {"larger than any page", {40000, 0, 0, 40000, 0, 0}, 0, 0, false},
};

void PrintTo(const DistortedText& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerDistortedText : public ::testing::TestWithParam<DistortedText> {};

TEST_P(PlayerDistortedText, IsDrawnWithoutTheGlyphCache)
{
    const DistortedText& c = GetParam();
    RawPage page;
    page.record(82, font(1, -30, 0, u"DejaVu Sans"));
    page.record(37, u32s({1}));
    page.bytes(RawPage::extTextOutW(c.x, c.y, u"Page 1 of 3", {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}, 0x100));
    page.eof();
    const Painted painted = paint(page.view(), c.deviceToImage, 400, 400);
    EXPECT_EQ(!inkBox(painted.image, 240).isEmpty(), c.inked);
}

INSTANTIATE_TEST_SUITE_P(Transforms, PlayerDistortedText, ::testing::ValuesIn(distortedTexts), CaseName());

} // namespace
} // namespace drawtest
