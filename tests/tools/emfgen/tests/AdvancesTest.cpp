// Text records written without spacing: each character advances by its glyph in the
// font that the font record names, as Qt measures the same font file; "advance" still
// gives a fixed step.
#include "tests/tools/emfgen/EmfGen.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QRawFont>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t EMR_EXTTEXTOUTW = 84;

std::uint32_t u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The spacing array of every EXTTEXTOUTW record of the file, in record order.
std::vector<std::vector<std::int32_t>> textSpacings(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::int32_t>> runs;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::uint32_t type = u32(bytes, at), size = u32(bytes, at + 4);
        if (size < 8 || at + size > bytes.size())
            break;
        if (type == EMR_EXTTEXTOUTW) {
            // bounds, graphics mode, two scales, then the text: reference, count, string
            // offset, options, rectangle, spacing offset.
            const std::size_t text = at + 8 + 16 + 12;
            const std::uint32_t count = u32(bytes, text + 8);
            const std::uint32_t options = u32(bytes, text + 16);
            const std::uint32_t offDx = u32(bytes, text + 36);
            const std::uint32_t entries = (options & 0x2000) ? 2 * count : count;
            std::vector<std::int32_t> dx;
            for (std::uint32_t i = 0; i < entries && at + offDx + 4 * i + 4 <= at + size; ++i)
                dx.push_back(static_cast<std::int32_t>(u32(bytes, at + offDx + 4 * i)));
            runs.push_back(std::move(dx));
        }
        at += size;
    }
    return runs;
}

std::string fontFile(const char* family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::string path;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

class EmfgenAdvances : public ::testing::Test {
protected:
    std::vector<std::vector<std::int32_t>> write(const std::string& records)
    {
        emfgen::writePage(R"({"records": [)" + records + "]}", page_.string());
        return textSpacings(page_);
    }
    std::filesystem::path page_ = std::filesystem::temp_directory_path() /
                                  ("emfgen-advances-" + std::to_string(::getpid()) + ".emf");
    void TearDown() override { std::filesystem::remove(page_); }
};

TEST_F(EmfgenAdvances, TextWithoutSpacingAdvancesByTheGlyphsOfTheSelectedFont)
{
    const std::string file = fontFile("DejaVu Sans");
    ASSERT_FALSE(file.empty());
    const QRawFont qt(QString::fromStdString(file), 50);
    ASSERT_TRUE(qt.isValid());

    const auto runs = write(R"({"op": "font", "height": -50, "face": "DejaVu Sans"},
                               {"op": "text", "x": 100, "y": 100, "text": "Anna Lee"},
                               {"op": "text", "x": 100, "y": 200, "text": "Anna Lee", "pdy": true})");
    ASSERT_EQ(runs.size(), 2u);
    const QString text = QStringLiteral("Anna Lee");
    const QList<QPointF> expected = qt.advancesForGlyphIndexes(qt.glyphIndexesForString(text));
    ASSERT_EQ(runs[0].size(), static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        EXPECT_NEAR(runs[0][static_cast<std::size_t>(i)], expected[i].x(), 1.0) << "glyph " << i;
        // With vertical spacing every character's pair is (its advance, 0).
        EXPECT_EQ(runs[1][2 * static_cast<std::size_t>(i)], runs[0][static_cast<std::size_t>(i)]);
        EXPECT_EQ(runs[1][2 * static_cast<std::size_t>(i) + 1], 0);
    }
    // A proportional font: the space and "L" do not step alike.
    EXPECT_NE(runs[0][4], runs[0][5]);
}

TEST_F(EmfgenAdvances, TheStepFollowsTheFontSizeAndAFixedAdvanceStaysFixed)
{
    const auto runs = write(R"({"op": "font", "height": -100, "face": "DejaVu Sans"},
                               {"op": "text", "x": 0, "y": 0, "text": "mi"},
                               {"op": "font", "height": -50, "face": "DejaVu Sans"},
                               {"op": "text", "x": 0, "y": 0, "text": "mi"},
                               {"op": "text", "x": 0, "y": 0, "text": "mi", "advance": 20},
                               {"op": "text", "x": 0, "y": 0, "text": "a😀"})");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_NEAR(runs[0][0], 2 * runs[1][0], 1);
    EXPECT_NEAR(runs[0][1], 2 * runs[1][1], 1);
    EXPECT_GT(runs[1][0], runs[1][1]); // "m" is wider than "i"
    EXPECT_EQ(runs[2], (std::vector<std::int32_t>{20, 20}));
    // A surrogate pair is one character: its second unit does not move the pen again.
    ASSERT_EQ(runs[3].size(), 3u);
    EXPECT_EQ(runs[3][2], 0);
}

} // namespace
