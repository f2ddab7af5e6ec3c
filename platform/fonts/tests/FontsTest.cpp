// Character maps read both ways, from a small hand-made face (formats 4 and 12) and from
// an installed face found through fontconfig; glyph-index page text turned back into text;
// the faces' own glyph advances.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/emf/TextCollector.h"
#include "platform/emf/tests/PageFixture.h"
#include "platform/fonts/CharMap.h"
#include "platform/fonts/EmbeddingRights.h"
#include "platform/fonts/FaceAdvances.h"
#include "platform/fonts/FontLocator.h"
#include "platform/fonts/GlyphResolver.h"
#include "tests/tools/emfgen/GlyphAdvances.h"

namespace {

void be16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
void be32(std::string& out, uint32_t v)
{
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}

// cmap format 4: 'A'..'C' -> 10..12 by delta, 'x'..'y' -> 40, 41 through the glyph array.
std::string format4()
{
    std::string s;
    const int segments = 3;
    be16(s, 4); be16(s, 0); be16(s, 0); be16(s, segments * 2); be16(s, 0); be16(s, 0); be16(s, 0);
    for (uint32_t end : {0x43u, 0x79u, 0xFFFFu}) be16(s, end);
    be16(s, 0);
    for (uint32_t start : {0x41u, 0x78u, 0xFFFFu}) be16(s, start);
    for (uint32_t delta : {(10u - 0x41u) & 0xFFFF, 0u, 1u}) be16(s, delta);
    // Range offsets: segment 1 points at the glyph array right after the offsets (4 bytes on).
    for (uint32_t offset : {0u, 4u, 0u}) be16(s, offset);
    be16(s, 40); be16(s, 41);
    return s;
}

// cmap format 12: U+1F600..U+1F601 -> 50, 51 and 'A' -> 60 (the Unicode table wins over format 4).
std::string format12()
{
    std::string s;
    be16(s, 12); be16(s, 0); be32(s, 16 + 2 * 12); be32(s, 0); be32(s, 2);
    be32(s, 0x41); be32(s, 0x41); be32(s, 60);
    be32(s, 0x1F600); be32(s, 0x1F601); be32(s, 50);
    return s;
}

std::string face(const std::vector<std::pair<std::string, std::string>>& subtables)
{
    std::string cmap;
    be16(cmap, 0); be16(cmap, static_cast<uint32_t>(subtables.size()));
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(subtables.size());
    for (const auto& [kind, body] : subtables) {
        be16(cmap, 3); be16(cmap, kind == "12" ? 10 : 1); be32(cmap, offset);
        offset += static_cast<uint32_t>(body.size());
    }
    for (const auto& sub : subtables) cmap += sub.second;
    std::string file;
    be32(file, 0x00010000); be16(file, 1); be16(file, 0); be16(file, 0); be16(file, 0);
    file += "cmap";
    be32(file, 0); be32(file, 12 + 16); be32(file, static_cast<uint32_t>(cmap.size()));
    return file + cmap;
}

TEST(CharMap, ReadsFormatFourBothWays)
{
    const std::string file = face({{"4", format4()}});
    const fonts::CharMap map{fonts::Sfnt(emf::ByteView(file))};
    EXPECT_EQ(map.glyph(U'A'), 10);
    EXPECT_EQ(map.glyph(U'C'), 12);
    EXPECT_EQ(map.glyph(U'y'), 41);
    EXPECT_FALSE(map.glyph(U'D'));
    EXPECT_EQ(map.character(11), U'B');
    EXPECT_EQ(map.character(40), U'x');
    EXPECT_FALSE(map.character(13));
}

TEST(CharMap, PrefersTheFullUnicodeTable)
{
    const std::string file = face({{"4", format4()}, {"12", format12()}});
    const fonts::CharMap map{fonts::Sfnt(emf::ByteView(file))};
    EXPECT_EQ(map.glyph(U'A'), 60);
    EXPECT_EQ(map.character(51), U'\U0001F601');
    EXPECT_FALSE(map.glyph(U'x'));
}

TEST(CharMap, DamagedFilesAreRefused)
{
    const std::string good = face({{"4", format4()}});
    std::string tableOutside = good;
    tableOutside[12 + 11] = 0x7F;  // table offset far past the file
    std::string groupsTooMany = face({{"12", format12()}});
    groupsTooMany[groupsTooMany.size() - 24 - 4 + 0] = 0x10;  // group count 0x10000002
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"not an sfnt", std::string("OTTX") + std::string(40, '\0')},
        {"cut in the directory", good.substr(0, 20)},
        {"table outside the file", tableOutside},
        {"cut in the subtable", good.substr(0, good.size() - 10)},
        {"too many groups", groupsTooMany},
        {"no unicode subtable", face({})},
    };
    for (const auto& [name, bytes] : bad) {
        EXPECT_THROW(fonts::CharMap{fonts::Sfnt(emf::ByteView(bytes))}, fonts::FontError) << name;
    }
}

TEST(FontLocator, FindsOnlyTheFaceAskedFor)
{
    const std::optional<fonts::FontLocation> dejavu = fonts::findFont("DejaVu Sans");
    ASSERT_TRUE(dejavu) << "the fonts-dejavu-core package is needed";
    EXPECT_NE(dejavu->path.find("DejaVu"), std::string::npos);
    EXPECT_TRUE(fonts::findFont("dejavu sans", 700, false));
    // fontconfig would offer a stand-in; its glyph numbers would mean other characters.
    EXPECT_FALSE(fonts::findFont("No Such Face Anywhere"));
    EXPECT_FALSE(fonts::findFont(""));
}

TEST(FontLocator, AFamilyWhoseBestMatchIsType1GivesItsOpenTypeFile)
{
    // fonts-urw-base35 installs the narrow face both as Type 1 and as OpenType, and
    // fontconfig matches the Type 1 file first; only an sfnt can be read.
    const std::optional<fonts::FontLocation> narrow = fonts::findFont("Nimbus Sans Narrow");
    ASSERT_TRUE(narrow) << "the fonts-urw-base35 package is needed";
    std::ifstream in(narrow->path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    EXPECT_NO_THROW(fonts::CharMap{fonts::Sfnt(emf::ByteView(file), narrow->faceIndex)}) << narrow->path;
}

// The advances read from installed faces are FreeType's (emfgen's measurer) in design
// units; text laid out through the resolver carries them for every character it maps.
TEST(GlyphResolver, GlyphAdvancesAreTheFacesOwn)
{
    const std::u16string sample = u"mi W.\u00e9";
    fonts::GlyphResolver resolver;
    for (const char* family : {"DejaVu Sans", "Liberation Serif", "Nimbus Sans Narrow"}) {
        SCOPED_TRACE(family);
        emf::LogFont font;
        font.face = std::u16string(family, family + std::char_traits<char>::length(family));
        const std::shared_ptr<const emf::GlyphAdvances> advances = resolver.advances(font);
        ASSERT_TRUE(advances);
        emfgen::FontChoice choice;
        choice.face = family;
        // Exact only in the face's own units: 2048 per em, or 1000 for the narrow face.
        choice.height = std::string(family) == "Nimbus Sans Narrow" ? -1000 : -2048;
        const std::vector<uint32_t> expected = emfgen::glyphAdvances(choice, sample, false, 50);
        for (size_t i = 0; i < sample.size(); ++i)
            EXPECT_DOUBLE_EQ(advances->advanceEm(sample[i]) * -choice.height, expected[i]) << i;
        EXPECT_GT(advances->averageWidthEm(), 0.3);
        EXPECT_GT(advances->cellHeightEm(), 1.0);
        EXPECT_EQ(advances->advanceEm(U'\U0010FFFD'), 0);  // not in the face
    }

    // Laid out at 40 logical units (device pixels) per em; text in a face we cannot find
    // carries no advances.
    const std::string page = emftest::pageBytes(
        R"({"records":[{"op":"font","height":-40,"face":"DejaVu Sans"},{"op":"text","x":100,"y":100,"text":"mi"},)"
        R"({"op":"font","height":-40,"face":"No Such Face Anywhere"},{"op":"text","x":100,"y":200,"text":"mi"}]})");
    emf::TextOptions options;
    options.glyphs = &resolver;
    const emf::PageText text = emf::collectText(emf::ByteView(page), options);
    ASSERT_EQ(text.runs.size(), 2u);
    const double pixel = text.header.hundredthsMmPerPixelX();
    EXPECT_NEAR(text.runs[0].chars[0].glyphAdvance, 40 * 1995 / 2048.0 * pixel, 1e-6);
    EXPECT_NEAR(text.runs[0].chars[1].glyphAdvance, 40 * 569 / 2048.0 * pixel, 1e-6);
    EXPECT_EQ(text.runs[1].chars[0].glyphAdvance, 0);

    // A face without horizontal metrics still maps its glyphs, but has no advances.
    const std::string own = face({{"4", format4()}});
    resolver.addEmbeddedFont(u"Hand Made", emf::ByteView(own));
    emf::LogFont handMade;
    handMade.face = u"Hand Made";
    EXPECT_EQ(resolver.character(handMade, 11), U'B');
    EXPECT_FALSE(resolver.advances(handMade));
}

TEST(GlyphResolver, GlyphIndexTextReadsBackAsText)
{
    // The glyph numbers come from the installed face itself, as a driver would write them.
    const std::optional<fonts::FontLocation> dejavu = fonts::findFont("DejaVu Sans");
    ASSERT_TRUE(dejavu);
    std::ifstream in(dejavu->path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    const fonts::CharMap map{fonts::Sfnt(emf::ByteView(file), dejavu->faceIndex)};
    std::string glyphs;
    for (char32_t c : std::u32string(U"Straße 5")) {
        if (!glyphs.empty()) glyphs += ",";
        glyphs += std::to_string(*map.glyph(c));
    }
    const std::string page = emftest::pageBytes(
        R"({"records":[{"op":"font","height":-40,"face":"DejaVu Sans"},)"
        R"({"op":"text","x":100,"y":100,"advance":20,"glyphs":[)" + glyphs + R"(]},)"
        R"({"op":"font","height":-40,"face":"No Such Face Anywhere"},)"
        R"({"op":"text","x":100,"y":200,"advance":20,"glyphs":[)" + glyphs + R"(]}]})");

    fonts::GlyphResolver resolver;
    emf::TextOptions options;
    options.glyphs = &resolver;
    const emf::PageText text = emf::collectText(emf::ByteView(page), options);
    ASSERT_EQ(text.runs.size(), 2u);
    EXPECT_EQ(text.runs[0].text(), U"Straße 5");
    EXPECT_EQ(text.runs[1].text(), std::u32string(8, U'\uFFFD'));

    // A font carried by the document wins over anything installed.
    const std::string own = face({{"4", format4()}});
    resolver.addEmbeddedFont(u"no such face anywhere", emf::ByteView(own));
    const emf::PageText again = emf::collectText(emf::ByteView(page), options);
    EXPECT_EQ(again.runs[1].text().substr(0, 1), U"\uFFFD");
    emf::LogFont f;
    f.face = u"No Such Face Anywhere";
    EXPECT_EQ(resolver.character(f, 11), U'B');
}

// A face holding only an OS/2 table of the given bytes.
std::string faceWithOs2(const std::string& os2)
{
    std::string file;
    be32(file, 0x00010000); be16(file, 1); be16(file, 0); be16(file, 0); be16(file, 0);
    file += "OS/2";
    be32(file, 0); be32(file, 12 + 16); be32(file, static_cast<uint32_t>(os2.size()));
    return file + os2;
}

std::string os2WithFsType(uint16_t fsType)
{
    std::string os2;
    be16(os2, 4); be16(os2, 500); be16(os2, 400); be16(os2, 5);  // version, avg width, weight, width class
    be16(os2, fsType);
    return os2 + std::string(86, '\0');
}

TEST(EmbeddingRights, RestrictedLicenceIsReadFromTheOs2Table)
{
    struct Case {
        const char* what;
        std::string os2;   // empty: no OS/2 table at all
        std::optional<uint16_t> fsType;
        bool restricted;
    };
    const Case cases[] = {
        {"installable", os2WithFsType(0x0000), 0x0000, false},
        {"restricted licence", os2WithFsType(0x0002), 0x0002, true},
        {"restricted, bitmap only", os2WithFsType(0x0202), 0x0202, true},
        {"preview and print", os2WithFsType(0x0004), 0x0004, false},
        {"editable, no subsetting", os2WithFsType(0x0108), 0x0108, false},
        {"table cut before the field", os2WithFsType(0x0002).substr(0, 9), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = faceWithOs2(c.os2);
        const fonts::Sfnt face{emf::ByteView(file)};
        const std::optional<uint16_t> fsType = fonts::embeddingType(face);
        EXPECT_EQ(fsType, c.fsType);
        EXPECT_EQ(fsType && fonts::embeddingRestricted(*fsType), c.restricted);
    }
    // A face without the table says nothing about its rights.
    const std::string cmapOnly = face({{"4", format4()}});
    EXPECT_EQ(fonts::embeddingType(fonts::Sfnt{emf::ByteView(cmapOnly)}), std::nullopt);
}

} // namespace
