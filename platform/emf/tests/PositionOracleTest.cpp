// Text positions against an independent converter: emf2svg-conv turns the same page into
// SVG, whose <text> elements carry the reference point and the font size in device units.
//
// The converter's habits are allowed for: it places top-aligned text 0.9 em below the
// reference point (its y is a baseline estimate); it ignores world transforms, the current
// position and the extent-scaling records; under MM_ISOTROPIC it keeps the larger unit
// where a device context shrinks to the smaller one so the picture fits; and it sizes
// fonts by the x scale where a font's height follows the y axis. Fixtures that use those
// carry a twin description ("NAME.oracle.json") drawing the same runs with explicit
// coordinates or an equivalent window/viewport mapping; the converter reads the twin.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"
#include "platform/emf/tests/SvgOracle.h"

namespace {

using namespace emftest;

std::string utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            out += "?";  // the fixtures are ASCII
    }
    return out;
}

class PositionOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(PositionOracle, ReferencePointAndFontSizeMatchTheConverter)
{
    const std::string name = GetParam();
    TempDir dir;
    const std::string description = readFile(fixtureDir() / (name + ".json"));
    const std::filesystem::path page = writePage(dir, name, description);
    const std::filesystem::path twin = fixtureDir() / (name + ".oracle.json");
    const std::filesystem::path oraclePage =
        std::filesystem::exists(twin) ? writePage(dir, name + ".oracle", readFile(twin)) : page;

    const emf::PageText ours = emf::collectText(emf::ByteView(readFile(page)));
    const std::vector<OracleText> theirs = convertWithOracle(oraclePage, dir);
    ASSERT_EQ(ours.runs.size(), theirs.size()) << name;
    ASSERT_FALSE(ours.runs.empty());

    const double perPixelX = ours.header.hundredthsMmPerPixelX();
    const double perPixelY = ours.header.hundredthsMmPerPixelY();
    for (size_t i = 0; i < theirs.size(); ++i) {
        const emf::TextRun& run = ours.runs[i];
        const OracleText& t = theirs[i];
        SCOPED_TRACE(name + " run " + std::to_string(i) + " \"" + t.text + "\"");
        EXPECT_EQ(utf8(run.text()), t.text);
        double y = t.y;
        if ((run.textAlign & emf::ta::VERTICAL_MASK) == emf::ta::TOP)
            y -= emf::TextCollector::ASCENT * t.fontSize;
        EXPECT_NEAR(run.reference.x, t.x * perPixelX - ours.header.frame.left, perPixelX);
        EXPECT_NEAR(run.reference.y, y * perPixelY - ours.header.frame.top, perPixelY);
        EXPECT_NEAR(run.emHeight, t.fontSize * perPixelY, 0.01 * t.fontSize * perPixelY);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PositionOracle,
                         ::testing::Values("mm_text_top", "ta_baseline", "ta_bottom", "ta_right", "ta_center",
                                           "anisotropic", "anisotropic_y_up", "fixed_modes", "isotropic",
                                           "world_scale", "world_modify", "updatecp"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
