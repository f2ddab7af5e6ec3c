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
#include <regex>

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"
#include "platform/emf/tests/PageFixture.h"
#include "platform/process/ChildProcess.h"

namespace {

using namespace emftest;

struct OracleText {
    double x, y, fontSize;
    std::string text;
};

std::vector<OracleText> convert(const std::filesystem::path& emfFile, const TempDir& dir)
{
    const std::string svg = (dir.path() / (emfFile.stem().string() + ".svg")).string();
    const std::string in = emfFile.string();
    const char* argv[] = {"emf2svg-conv", "-i", in.c_str(), "-o", svg.c_str(), nullptr};
    const platform::CommandResult result = platform::runCommand(argv, std::chrono::seconds(30));
    if (result.exitCode != 0)
        throw std::runtime_error("emf2svg-conv failed on " + in);
    const std::string body = readFile(svg);
    double shiftX = 0, shiftY = 0;
    std::smatch m;
    if (std::regex_search(body, m, std::regex(R"re(<g transform="translate\(([-0-9.]+), ([-0-9.]+)\)")re"))) {
        shiftX = std::stod(m[1]);
        shiftY = std::stod(m[2]);
    }
    const std::regex textElement(
        R"re(<text [^>]*? x="([-0-9.]+)" y="([-0-9.]+)" font-size="([-0-9.]+)"[^>]*><!\[CDATA\[(.*?)\]\]></text>)re");
    std::vector<OracleText> out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), textElement); it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[1]) + shiftX, std::stod((*it)[2]) + shiftY, std::stod((*it)[3]), (*it)[4]});
    return out;
}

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
    const std::vector<OracleText> theirs = convert(oraclePage, dir);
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
