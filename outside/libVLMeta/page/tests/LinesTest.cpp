// From text runs to lines: where spaces come from (gaps between fragments, wide advances
// inside one), where a line splits, and what the word-separation settings change.
#include <gtest/gtest.h>

#include "outside/libVLMeta/page/Lines.h"

namespace {

using vlmeta::TextSettings;

constexpr double EM = 400;                  // 4 mm
constexpr double S = 0.28 * EM;             // space width at the default setting
constexpr double ADVANCE = 200;

// A run of `text` starting at x on the baseline y, each character ADVANCE wide unless
// `advances` says otherwise; its glyphs' own advances, where known, in `own`.
emf::TextRun run(const std::u32string& text, double x, double y, std::vector<double> advances = {},
                 double em = EM, std::vector<double> own = {})
{
    emf::TextRun r;
    r.emHeight = em;
    double pen = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const double a = i < advances.size() ? advances[i] : ADVANCE;
        r.chars.push_back({text[i], {pen, y}, a, i < own.size() ? own[i] : 0});
        pen += a;
    }
    r.reference = {x, y};
    return r;
}

std::u32string pageText(const std::vector<emf::TextRun>& runs, const TextSettings& settings)
{
    std::u32string out;
    for (const vlmeta::Line& line : vlmeta::buildLines(vlmeta::makeFragments(runs, settings), settings)) {
        if (!out.empty())
            out += U"\n";
        out += line.text();
    }
    return out;
}

struct GapCase {
    const char* name;
    double gap;              // between "Anna" and "Lee", page units
    TextSettings settings;
    std::u32string expected;
};

TextSettings with(void (*change)(TextSettings&))
{
    TextSettings s;
    change(s);
    return s;
}

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class FragmentGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(FragmentGap, DecidesBetweenJoinSpaceAndSegment)
{
    const GapCase& c = GetParam();
    const double end = 100 + 4 * ADVANCE;
    EXPECT_EQ(pageText({run(U"Anna", 100, 1000), run(U"Lee", end + c.gap, 1000)}, c.settings), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FragmentGap,
    ::testing::Values(
        GapCase{"BelowHalfASpace", 0.4 * S, {}, U"AnnaLee"},
        GapCase{"HalfASpace", 0.51 * S, {}, U"Anna Lee"},
        GapCase{"AtTheMaximum", 4 * S, {}, U"Anna Lee"},
        GapCase{"AboveTheMaximum", 4.1 * S, {}, U"Anna\x0BLee"},
        GapCase{"MaximumIsASetting", 4.1 * S, with([](TextSettings& s) { s.maxSpacesBetweenFragments = 5; }),
                U"Anna Lee"},
        GapCase{"SeparateFragmentsAlwaysSpace", 0, with([](TextSettings& s) { s.separateFrags = true; }),
                U"Anna Lee"},
        GapCase{"SeparateFragmentsStillSplit", 4.1 * S, with([](TextSettings& s) { s.separateFrags = true; }),
                U"Anna\x0BLee"},
        // A gap of 0.35 S: half of a space at -50 % (0.14 em) is exceeded, at +50 % it is not.
        GapCase{"NarrowerSpacesMakeASpace", 0.35 * S, with([](TextSettings& s) { s.spaceAdjustPerc = -50; }),
                U"Anna Lee"},
        GapCase{"WiderSpacesJoin", 0.35 * S, with([](TextSettings& s) { s.spaceAdjustPerc = 50; }), U"AnnaLee"},
        GapCase{"OverlapJoins", -50, {}, U"AnnaLee"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lines, SpaceWidthHasAFloor)
{
    EXPECT_DOUBLE_EQ(vlmeta::spaceWidth(EM, 0), 0.28 * EM);
    EXPECT_DOUBLE_EQ(vlmeta::spaceWidth(EM, -50), 0.14 * EM);
    EXPECT_DOUBLE_EQ(vlmeta::spaceWidth(EM, -100), 0.05 * EM);
    EXPECT_DOUBLE_EQ(vlmeta::spaceWidth(EM, -300), 0.05 * EM);
}

TEST(Lines, HiddenSpacesInsideAFragment)
{
    // "1 Main" drawn as one run without a space character: the advance after "1" is the
    // only one well above the others.
    const std::vector<double> advances = {ADVANCE + S, ADVANCE, ADVANCE, ADVANCE, ADVANCE};
    TextSettings on;
    TextSettings off;
    off.noSpacesInFrags = true;
    EXPECT_EQ(pageText({run(U"1Main", 100, 1000, advances)}, on), U"1 Main");
    EXPECT_EQ(pageText({run(U"1Main", 100, 1000, advances)}, off), U"1Main");
    // Just below the threshold (0.8 space widths above the median) nothing is inserted.
    const std::vector<double> close = {ADVANCE + 0.79 * S, ADVANCE, ADVANCE, ADVANCE, ADVANCE};
    EXPECT_EQ(pageText({run(U"1Main", 100, 1000, close)}, on), U"1Main");
    // A run that already has its spaces gets no second one.
    const std::vector<double> spaced = {ADVANCE, ADVANCE + S, ADVANCE, ADVANCE, ADVANCE, ADVANCE};
    EXPECT_EQ(pageText({run(U"1 Main", 100, 1000, spaced)}, on), U"1 Main");
}

TEST(Lines, HiddenSpacesNeedANarrowMedian)
{
    // W: an advance a space width above the rest. A space goes after each wide advance
    // only when the median advance (of all but the last character) is a narrow one.
    constexpr double W = ADVANCE + S;
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<double> advances;
        std::u32string expected;
    };
    const Case cases[] = {
        {"three narrow of five", U"abcdef", {ADVANCE, W, ADVANCE, W, ADVANCE, ADVANCE}, U"ab cd ef"},
        {"two narrow of five", U"abcdef", {W, ADVANCE, W, ADVANCE, W, ADVANCE}, U"abcdef"},
        {"three narrow of four", U"abcde", {ADVANCE, ADVANCE, W, ADVANCE, W}, U"abc de"},
        {"two narrow of four", U"abcde", {W, ADVANCE, W, ADVANCE, ADVANCE}, U"abcde"},
        {"the last advance does not vote", U"abcd", {ADVANCE, W, ADVANCE, W}, U"ab cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pageText({run(c.text, 100, 1000, c.advances)}, TextSettings{}), c.expected);
    }
}

TEST(Lines, HiddenSpacesBeyondTheGlyphsOwnAdvances)
{
    // "Main" in a proportional face: M, a, i, n advance 0.86, 0.61, 0.28 and 0.63 em.
    const std::vector<double> main = {0.86 * EM, 0.61 * EM, 0.28 * EM, 0.63 * EM};
    auto plus = [](std::vector<double> v, double extra, size_t at = SIZE_MAX) {
        for (size_t i = 0; i < v.size(); ++i)
            v[i] += at == SIZE_MAX || at == i ? extra : 0;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<double> advances;  // as drawn
        std::vector<double> own;       // the glyphs' own; empty: unknown
        std::u32string expected;
    };
    const Case cases[] = {
        {"wide and narrow glyphs are no gap", main, main, U"Main"},
        {"the same drawn advances without the glyphs' own", main, {}, U"M ain"},
        {"half a space beyond the glyph hides a space", plus(main, 0.55 * S, 0), main, U"M ain"},
        {"less than half a space is kerning or rounding", plus(main, 0.45 * S, 1), main, U"Main"},
        {"letter spacing is no gap", plus(main, 0.7 * S), main, U"Main"},
        {"a space hidden in letter-spaced text", plus(plus(main, 0.7 * S), S, 1), main, U"Ma in"},
        {"one glyph unknown: the advances drawn decide, as without any", plus(main, 0.55 * S, 2),
         {0.86 * EM, 0.61 * EM, 0, 0.63 * EM}, U"M ain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pageText({run(U"Main", 100, 1000, c.advances, EM, c.own)}, TextSettings{}), c.expected);
    }
    // The setting still turns the search off.
    TextSettings off;
    off.noSpacesInFrags = true;
    EXPECT_EQ(pageText({run(U"Main", 100, 1000, plus(main, S, 0), EM, main)}, off), U"Main");
}

TEST(Lines, TrimmedFragments)
{
    TextSettings trim;
    trim.trimFrags = true;
    const std::vector<emf::TextRun> runs = {run(U"  Anna ", 100, 1000), run(U"   ", 2000, 1000),
                                            run(U"Lee", 100 + 7 * ADVANCE + S, 1000)};
    EXPECT_EQ(pageText(runs, trim), U"Anna Lee");
    EXPECT_EQ(pageText(runs, TextSettings{}), U"  Anna  Lee   ");
}

TEST(Lines, ShadowsAreDroppedOnlyWhenAsked)
{
    TextSettings shadows;
    shadows.detectShadows = true;
    const std::vector<emf::TextRun> drawn = {run(U"Anna", 100, 1000), run(U"Anna", 100 + 0.1 * EM, 1000 + 0.1 * EM)};
    EXPECT_EQ(pageText(drawn, shadows), U"Anna");
    EXPECT_EQ(pageText(drawn, TextSettings{}), U"AnnaAnna");
    // Further away than 0.2 em, or another text, is not a shadow.
    const std::vector<emf::TextRun> apart = {run(U"Anna", 100, 1000), run(U"Anna", 100 + 0.3 * EM, 1000)};
    EXPECT_EQ(pageText(apart, shadows), U"AnnaAnna");
    const std::vector<emf::TextRun> other = {run(U"Anna", 100, 1000), run(U"Anne", 100 + 0.1 * EM, 1000)};
    EXPECT_EQ(pageText(other, shadows), U"AnnaAnne");
}

TEST(Lines, BaselinesWithinHalfAnEmShareALineInReadingOrder)
{
    const std::vector<emf::TextRun> runs = {
        run(U"Street", 100 + 2 * ADVANCE + S, 1000 + EM * 1.2),
        run(U"Lee", 100 + 4 * ADVANCE + S, 1000 + 0.45 * EM),  // lower, but within half an em
        run(U"Anna", 100, 1000),
        run(U"1", 100, 1000 + EM * 1.2),
    };
    EXPECT_EQ(pageText(runs, TextSettings{}), U"Anna Lee\n1 Street");

    // Small text between the baselines of a larger line has a line of its own, and does
    // not take the larger line's fragments from it.
    const std::vector<emf::TextRun> mixed = {
        run(U"Anna", 100, 1000),
        run(U"small", 3000, 1000 + 0.3 * EM, {}, 0.5 * EM),
        run(U"Lee", 100 + 4 * ADVANCE + S, 1000 + 0.1 * EM),
    };
    EXPECT_EQ(pageText(mixed, TextSettings{}), U"Anna Lee\nsmall");
}

TEST(Lines, TurnedTextMakesItsOwnLines)
{
    emf::TextRun up = run(U"side", 0, 0);
    up.angle = 90;
    for (size_t i = 0; i < up.chars.size(); ++i)
        up.chars[i].origin = {500, 3000 - ADVANCE * static_cast<double>(i)};
    emf::TextRun upToo = up;
    for (emf::TextChar& c : upToo.chars)
        c.origin.y -= 4 * ADVANCE + S;
    upToo.chars[0].ch = U'n';
    const std::vector<vlmeta::Line> lines =
        vlmeta::buildLines(vlmeta::makeFragments({run(U"flat", 500, 3000), upToo, up}, TextSettings{}), TextSettings{});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text(), U"flat");
    EXPECT_EQ(lines[1].text(), U"side nide");
}

} // namespace
