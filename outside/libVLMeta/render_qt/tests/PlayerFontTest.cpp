// Fonts of text runs: glyph numbers drawn from the installed file of their face, and font
// files carried by a page that cannot be used.
#include <gtest/gtest.h>

#include <QRawFont>
#include <QRect>

#include <string>
#include <vector>

#include "DrawRecords.h"
#include "PagePainting.h"
#include "platform/emf/RecordTypes.h"
#include "platform/fonts/FontLocator.h"

namespace drawtest {
namespace {

using emftest::RawPage;

const emf::XForm TENTH{0.1, 0, 0, 0.1, 0, 0};

// One line of text in the face, as characters or as the glyph numbers of `glyphs`.
std::string textPage(const std::u16string& face, const std::u16string& text, uint32_t options = 0x100)
{
    RawPage page;
    page.record(82, font(1, -100, 0, face));
    page.record(37, u32s({1}));
    page.bytes(RawPage::extTextOutW(200, 1000, text, {}, options));
    page.eof();
    return page.data();
}

int matching(const std::vector<std::string>& lines, const std::string& part)
{
    int count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos;
    return count;
}

TEST(PlayerFonts, GlyphNumbersAreDrawnFromTheFileOfTheirFace)
{
    const auto location = fonts::findFont("Liberation Sans");
    ASSERT_TRUE(location) << "Liberation Sans is not installed";
    const QRawFont file(QString::fromStdString(location->path), 100);
    const std::u16string text = u"Hamburgefonts";
    std::u16string glyphs;
    for (quint32 g : file.glyphIndexesForString(QString::fromStdU16String(text)))
        glyphs.push_back(static_cast<char16_t>(g));

    const QRect asCharacters = inkBox(paint(emf::ByteView(textPage(u"Liberation Sans", text)), TENTH, 248, 351).image, 160);
    const Painted asGlyphs =
        paint(emf::ByteView(textPage(u"Liberation Sans", glyphs, 0x100 | emf::eto::GLYPH_INDEX)), TENTH, 248, 351);
    ASSERT_FALSE(asCharacters.isEmpty());
    const QRect glyphBox = inkBox(asGlyphs.image, 160);
    EXPECT_LE(std::abs(glyphBox.left() - asCharacters.left()), 1);
    EXPECT_LE(std::abs(glyphBox.right() - asCharacters.right()), 1);
    EXPECT_LE(std::abs(glyphBox.top() - asCharacters.top()), 1);

    // Glyph numbers of a face that is not installed would mean other characters in a
    // stand-in: they are left out, with one line.
    const Painted unknown = paint(emf::ByteView(textPage(u"Vellomar Unknown Face", glyphs,
                                                         0x100 | emf::eto::GLYPH_INDEX)),
                                  TENTH, 248, 351);
    EXPECT_TRUE(inkBox(unknown.image, 160).isEmpty());
    EXPECT_EQ(matching(unknown.diagnostics, "is not installed"), 1);
}

struct BadFontFile {
    const char* name;
    std::string file;
    const char* diagnostic;
};

std::string truncatedFile()
{
    // An sfnt head whose table directory promises 40 tables.
    std::string file("\0\1\0\0\0\x28\0\0\0\0\0\0", 12);
    file.resize(64, '\0');
    return file;
}

const BadFontFile badFontFiles[] = {
    {"garbage", std::string(300, '\x5A'), "not an sfnt"},
    {"directory past the file", truncatedFile(), "reaches past the file"},
    {"larger than 32 MiB", std::string((size_t{32} << 20) + 4, '\0'), "33554436 bytes"},
};

void PrintTo(const BadFontFile& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerBadFontFile : public ::testing::TestWithParam<BadFontFile> {};

// The file is not used, with one line; the text is drawn in the face of its name.
TEST_P(PlayerBadFontFile, IsLeftOutAndTheTextDrawnInTheNamedFace)
{
    const std::string page = textPage(u"Liberation Sans", u"Hamburgefonts");
    const size_t fontRecord = 108;
    const Painted painted = paint(emf::ByteView(page), TENTH, 248, 351, {{fontRecord, GetParam().file}});
    EXPECT_FALSE(inkBox(painted.image, 160).isEmpty());
    EXPECT_EQ(matching(painted.diagnostics, GetParam().diagnostic), 1)
        << ::testing::PrintToString(painted.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerBadFontFile, ::testing::ValuesIn(badFontFiles), CaseName());

} // namespace
} // namespace drawtest
