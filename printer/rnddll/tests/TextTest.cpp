// Text and fonts as the engine hands them to the driver: font records, embedding once per
// document, spacing from the glyph positions, and the refused requests.
#include "DriverHarness.h"

#include "printer/common/compress/tests/CompressFixture.h"

#include "platform/emf/CustomComment.h"
#include "platform/emf/Header.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"
#include "platform/fonts/FontLocator.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>

namespace rndtest {
namespace {

namespace rec = emf::rec;
// Stock objects are selected by a handle with the top bit set, so the device default font appears
// in a record as 0x8000000E.
constexpr std::uint32_t STOCK = 0x80000000, DEVICE_DEFAULT_FONT = 14, ETO_GLYPH_INDEX = 0x10;

// Collects the page's custom comments of one kind in record order; other records and other kinds
// are passed over.
std::vector<emf::CustomComment> commentsOf(const std::string& page, emf::CommentKind kind)
{
    std::vector<emf::CustomComment> out;
    for (const auto& r : recordsOf(page))
        if (const auto c = emf::readCustomComment(r); c && c->kind == static_cast<std::uint16_t>(kind))
            out.push_back(*c);
    return out;
}

// Reads the characters, or glyph indices, of an EXTTEXTOUTW record: the count is at byte 44 and
// the 16-bit units are taken from byte 76, directly after the fixed part. The record's own string
// offset is not consulted, so this holds only for records laid out that way.
std::u16string stringOf(const emf::Record& textRecord)
{
    std::u16string out;
    const std::uint32_t count = textRecord.bytes.u32(44);
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(static_cast<char16_t>(textRecord.bytes.u16(76 + 2 * i)));
    return out;
}

// Reads the distances between characters from the offset stored at byte 72. An offset of 0 means
// the record has no such array, and the result is then empty even if the record has characters.
std::vector<std::int32_t> spacingOf(const emf::Record& textRecord)
{
    std::vector<std::int32_t> out;
    const std::uint32_t at = textRecord.bytes.u32(72), count = textRecord.bytes.u32(44);
    for (std::uint32_t i = 0; at && i < count; ++i)
        out.push_back(static_cast<std::int32_t>(textRecord.bytes.u32(at + 4 * i)));
    return out;
}

// Gives the family name stored inside a font file held in memory, or an empty string when FreeType
// cannot open it. The file's bytes must stay alive during the call, because FreeType reads a
// memory face in place.
std::string familyOf(emf::ByteView file)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return {};
    // Releases the library on every return below. The face is released explicitly before that,
    // since it belongs to the library.
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> owner(library, &FT_Done_FreeType);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), 0, &face) != 0)
        return {};
    // The name is copied first, because the face owns the characters and frees them in
    // FT_Done_Face.
    const std::string family = face->family_name ? face->family_name : "";
    FT_Done_Face(face);
    return family;
}

// A run of `text` from `origin`, one glyph each `step` along (dx, dy); glyph handles are the
// characters' codes.
gdi::Text run(const std::u16string& text, POINTL origin, POINTL step, bool withSource = true, FLONG flags = 0,
              ULONG charInc = 0)
{
    std::vector<gdi::Text::Glyph> glyphs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const LONG n = static_cast<LONG>(i);
        // Advances are in sixteenths of a device unit and one unit longer than the step: a step of
        // 30 gives 31 × 16 = 496. The tests can thus tell a spacing taken from the positions (30)
        // from one taken from the advance (31).
        glyphs.push_back({text[i], {origin.x + n * step.x, origin.y + n * step.y}, {(step.x + 1) * 16, (step.y + 1) * 16}});
    }
    const LONG n = static_cast<LONG>(text.size());
    // The right edge lies 25 units beyond the place where a further glyph would start. A last
    // spacing measured to this edge therefore differs from both the step and the advance.
    const RECTL box{origin.x, origin.y - 40, origin.x + n * step.x + 25, origin.y + n * step.y + 10};
    // Without the source string the text has only glyph handles, which is the case the driver has
    // to write as glyph indices.
    return gdi::Text(std::move(glyphs), withSource ? std::optional(text) : std::nullopt, box, flags, charInc);
}

// Opens the device before each test, so that the test bodies deal only with documents, pages and
// text.
class Texting : public DriverHarness {
protected:
    void SetUp() override { openDevice(); }

    gdi::Brush black = gdi::Brush::solid(0);
};

TEST_F(Texting, ARunIsWrittenWithItsFontColourAlignmentAndSpacing)
{
    gdi::Font font({});
    auto navy = gdi::Brush::solid(0x800000);
    auto name = run(u"Anna Lee", {1063, 1464}, {30, 0});
    auto street = run(u"1 Main Street", {1063, 1536}, {28, 0});
    // Both runs use the same font and brush, so the checks below can show which state is written
    // once and which is repeated per run.
    const std::string page = onePage([&] {
        ASSERT_TRUE(textOut(&name, &font, navy));
        ASSERT_TRUE(textOut(&street, &font, navy));
    });
    compresstest::expectUemfAccepts(page);
    // Two runs but a single record: the alignment, like the colour below, is set for the first run
    // and stays in force for the second.
    EXPECT_EQ(ofType(page, rec::SETTEXTALIGN).size(), 1u);
    EXPECT_EQ(ofType(page, rec::SETTEXTALIGN).at(0).bytes.u32(8), 24u) << "TA_BASELINE";
    EXPECT_EQ(ofType(page, rec::SETTEXTCOLOR).size(), 1u);
    EXPECT_EQ(ofType(page, rec::SETBKMODE).at(0).bytes.u32(8), 1u) << "TRANSPARENT";

    const auto texts = ofType(page, rec::EXTTEXTOUTW);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(stringOf(texts[0]), u"Anna Lee");
    EXPECT_EQ(texts[0].bytes.u32(36), 1063u);
    EXPECT_EQ(texts[0].bytes.u32(40), 1464u);
    EXPECT_EQ(texts[0].bytes.u32(52), 0u) << "characters, not glyph indices";
    // The 8 characters take bytes 76 to 91 and two more bytes follow them, so the spacing starts
    // at 94. That is no multiple of four: no padding is inserted before the array.
    EXPECT_EQ(texts[0].bytes.u32(72), 78u + 2 * 8);
    // Between glyphs the positions' distance, the last one its advance.
    EXPECT_EQ(spacingOf(texts[0]), (std::vector<std::int32_t>{30, 30, 30, 30, 30, 30, 30, 31}));
    EXPECT_EQ(texts[1].bytes.u32(72), 78u + 2 * 13) << "unaligned spacing after an odd count";
    EXPECT_EQ(spacingOf(texts[1]).front(), 28);

    // The page text reading finds each run where the page drew it (page units of 0.01 mm;
    // one device unit at 600 dpi is 4.23 of them): 45 mm across, 62 and 65 mm down.
    const emf::PageText text = emf::collectText(emf::ByteView(page));
    ASSERT_EQ(text.runs.size(), 2u);
    const double deviceUnit = 2540.0 / 600;
    EXPECT_EQ(text.runs[0].text(), U"Anna Lee");
    EXPECT_NEAR(text.runs[0].reference.x, 1063 * deviceUnit, deviceUnit);
    EXPECT_NEAR(text.runs[0].reference.y, 1464 * deviceUnit, deviceUnit);
    // 1063 × 4.2333 is 4499.8 and 1464 × 4.2333 is 6197.6, so a tolerance of 5 covers the rounding
    // of the millimetre positions to whole device units.
    EXPECT_NEAR(text.runs[0].reference.x, 4500, 5);
    EXPECT_NEAR(text.runs[0].reference.y, 6200, 5);
    EXPECT_EQ(text.runs[1].text(), U"1 Main Street");
    EXPECT_NEAR(text.runs[1].reference.y, 1536 * deviceUnit, deviceUnit);
    const std::string svg = compresstest::svgOf(page);
    EXPECT_NE(svg.find("<text"), std::string::npos) << svg.substr(0, 1500);
}

TEST_F(Texting, SpacingFollowsTheStringDirection)
{
    // Each case gives the step between glyphs and the spacing the record must carry for it.
    struct Case {
        const char* what;
        FLONG flags;
        ULONG charInc;
        POINTL step;
        std::vector<std::int32_t> spacing;  // the first two
    };
    // Vertical strings are measured along y and horizontal ones along x. Reversed strings step
    // backwards, yet their spacing is positive: a step of -22 is written as 22. With a fixed
    // increment, or the increment of the bitmap base, the record carries no spacing array at all,
    // hence the empty lists.
    const std::vector<Case> cases = {
        {"horizontal", 0, 0, {20, 0}, {20, 20}},
        {"vertical", SO_VERTICAL, 0, {0, 25}, {25, 25}},
        {"reversed", SO_REVERSED, 0, {-22, 0}, {22, 22}},
        {"vertical and reversed", SO_VERTICAL | SO_REVERSED, 0, {0, -24}, {24, 24}},
        {"fixed increment", 0, 20, {20, 0}, {}},
        {"increment of the bitmap base", SO_CHAR_INC_EQUAL_BM_BASE, 0, {20, 0}, {}},
    };
    gdi::Font font({});
    std::vector<std::unique_ptr<gdi::Text>> runs;
    for (const Case& c : cases)
        runs.push_back(std::make_unique<gdi::Text>(run(u"abc", {300, 300}, c.step, true, c.flags, c.charInc)));
    const std::string page = onePage([&] {
        for (auto& r : runs)
            ASSERT_TRUE(textOut(r.get(), &font, black));
    });
    const auto texts = ofType(page, rec::EXTTEXTOUTW);
    ASSERT_EQ(texts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto spacing = spacingOf(texts[i]);
        // Only longer lists are cut. Resizing an empty one would fill it with two zeros and hide
        // that the array is absent. The third value is left out because it comes from the last
        // glyph's advance, not from the step.
        if (spacing.size() > 2)
            spacing.resize(2);
        EXPECT_EQ(spacing, cases[i].spacing);
    }
    compresstest::expectUemfAccepts(page);
}

TEST_F(Texting, FontRecordsFollowTheFontObject)
{
    struct Case {
        const char* what;
        gdi::Font::Description d;
        std::int32_t height, width, escapement, weight;
        std::uint8_t italic, underline, strikeOut, outPrecision;
    };
    // Starts each case from the default description without an installed file and applies only the
    // case's change to it.
    auto with = [](auto change) {
        gdi::Font::Description d;
        d.installedFile = false;
        change(d);
        return d;
    };
    // Every font gets its own number, the first being 101, so the check of the match field can
    // tell which font object a record was made from.
    static int uniq = 100;
    // The height is the length of the transform's second row times 2048, negative as an em height,
    // and the width the length of its first row times 1038. A scale of 0.02 gives 40.96 and 20.76,
    // so -41 and 21; the shear lengthens the second row to 0.02236 and gives -46. Turns appear as
    // tenths of a degree, positive to the left. Bold raises the weight to 700 but never lowers a
    // heavier one.
    const std::vector<Case> cases = {
        {"plain", with([](auto&) {}), -2048, 1038, 0, 400, 0, 0, 0, 4},
        {"bold selection", with([](auto& d) { d.selection = FM_SEL_BOLD; }), -2048, 1038, 0, 700, 0, 0, 0, 4},
        {"heavy stays", with([](auto& d) { d.selection = FM_SEL_BOLD, d.weight = 800; }), -2048, 1038, 0, 800, 0,
         0, 0, 4},
        {"simulated bold and italic", with([](auto& d) { d.type = FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC; }),
         -2048, 1038, 0, 700, 1, 0, 0, 4},
        {"underlined, struck, raster",
         with([](auto& d) { d.selection = FM_SEL_UNDERSCORE | FM_SEL_STRIKEOUT, d.type = FO_TYPE_RASTER; }), -2048,
         1038, 0, 400, 0, 1, 1, 6},
        {"scaled", with([](auto& d) { d.transform = XFORML{0.02f, 0, 0, 0.02f, 0, 0}; }), -41, 21, 0, 400, 0, 0, 0,
         4},
        {"turned left", with([](auto& d) { d.transform = XFORML{0, -0.02f, 0.02f, 0, 0, 0}; }), -41, 21, 900, 400, 0,
         0, 0, 4},
        {"turned right", with([](auto& d) { d.transform = XFORML{0, 0.02f, -0.02f, 0, 0, 0}; }), -41, 21, -900, 400,
         0, 0, 0, 4},
        {"sheared", with([](auto& d) { d.transform = XFORML{0.02f, 0, 0.01f, 0.02f, 0, 0}; }), -46, 21, 0, 400, 0, 0,
         0, 4},
    };
    // The font objects stay alive past the page, because their numbers are compared with the
    // records afterwards.
    std::vector<std::unique_ptr<gdi::Font>> fonts;
    std::vector<std::unique_ptr<gdi::Text>> runs;
    for (const Case& c : cases) {
        auto d = c.d;
        d.uniq = static_cast<ULONG>(++uniq);
        fonts.push_back(std::make_unique<gdi::Font>(d));
        // The run steps up the page, across the direction of an upright font and along that of the
        // font turned left, which makes the spacing depend on the font's angle.
        runs.push_back(std::make_unique<gdi::Text>(run(u"Ab", {200, 400}, {0, -20})));
    }
    const std::string page = onePage([&] {
        for (std::size_t i = 0; i < cases.size(); ++i)
            ASSERT_TRUE(textOut(runs[i].get(), fonts[i].get(), black)) << cases[i].what;
    });
    const auto created = ofType(page, rec::EXTCREATEFONTINDIRECTW);
    // One record per font in the order of the cases, which lets the loop pair record, text and
    // case by index.
    ASSERT_EQ(created.size(), cases.size());
    const auto texts = ofType(page, rec::EXTTEXTOUTW);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const emf::ByteView r = created[i].bytes;
        SCOPED_TRACE(c.what);
        ASSERT_EQ(r.size(), 332u);
        // The font description starts at byte 12, after the record's type, size and handle: five
        // 32-bit values, then single-byte fields from byte 32. The names follow at 40 (32
        // characters), 104 (64 characters) and 232 (32 characters).
        EXPECT_EQ(static_cast<std::int32_t>(r.u32(12)), c.height);
        EXPECT_EQ(static_cast<std::int32_t>(r.u32(16)), c.width);
        EXPECT_EQ(static_cast<std::int32_t>(r.u32(20)), c.escapement);
        EXPECT_EQ(static_cast<std::int32_t>(r.u32(24)), c.escapement) << "orientation";
        EXPECT_EQ(static_cast<std::int32_t>(r.u32(28)), c.weight);
        EXPECT_EQ(r.data()[32], c.italic);
        EXPECT_EQ(r.data()[33], c.underline);
        EXPECT_EQ(r.data()[34], c.strikeOut);
        EXPECT_EQ(r.data()[36], c.outPrecision);
        EXPECT_EQ(r.data()[37] & 0x7F, 64) << "CLIP_DFA_DISABLE (the page compression marks fonts that travel)";
        EXPECT_EQ(r.u16(40), u'D') << "family";
        EXPECT_EQ(r.u16(104), u'D') << "full name";
        EXPECT_EQ(r.u16(232), u'B') << "style";
        EXPECT_EQ(r.u32(300), 12u) << "style size";
        EXPECT_EQ(r.u32(304), fonts[i]->iUniq) << "match";
        EXPECT_EQ(r.data()[320], 2) << "PANOSE";
        // The glyphs go up the page: a turned font measures the distance between them, an
        // upright one the step across.
        EXPECT_EQ(spacingOf(texts.at(i)).front(), c.escapement ? 20 : 0);
    }
    compresstest::expectUemfAccepts(page);
}

// A font that may travel goes into the first page of each document with its file; later
// pages only create it. The page compression refers to the embedded file from there.
TEST_F(Texting, FontFilesAreEmbeddedOncePerDocument)
{
    // Three fonts with different fates: this one with the default description, a restricted one
    // that must not travel, and one that may travel under a family name that is not installed.
    gdi::Font font({});
    // A family the page compression cannot find installed, so only the driver could embed it.
    const auto sans = fonts::findFont("DejaVu Sans");
    // Both descriptions below take their file path from this result, so the test stops here if the
    // font is missing.
    ASSERT_TRUE(sans);
    gdi::Font restricted([&] {
        gdi::Font::Description d;
        d.family = d.face = u"Vellomar Restricted";
        // An embedding permission of 2 is the restricted licence, which forbids embedding the
        // file.
        d.fsType = 2;
        d.uniq = 2;
        d.filePath = sans->path;
        return d;
    }());
    gdi::Font letters([&] {
        gdi::Font::Description d;
        d.family = d.face = u"Vellomar Letters";
        d.uniq = 3;
        d.filePath = sans->path;
        return d;
    }());
    auto greeting = run(u"Dear Anna", {100, 200}, {24, 0});
    // A failed assertion in here leaves only the lambda, not the test; the page count checked
    // after the call then catches an incomplete document.
    const auto twoPages = [&] {
        ASSERT_TRUE(startDoc());
        for (int page = 0; page < 2; ++page) {
            ASSERT_TRUE(startPage());
            ASSERT_TRUE(textOut(&greeting, &font, black));
            ASSERT_TRUE(textOut(&greeting, &font, black)) << "selected already";
            ASSERT_TRUE(textOut(&greeting, &restricted, black));
            ASSERT_TRUE(textOut(&greeting, &letters, black));
            ASSERT_TRUE(sendPage());
        }
        ASSERT_TRUE(endDoc());
    };
    // The second round repeats the document on the same device: what was embedded for the first
    // document must not count as embedded for the next.
    for (int document = 0; document < 2; ++document) {
        SCOPED_TRACE(document);
        twoPages();
        // The same pages in two forms: the stored ones are searched for embedding and reference
        // comments, the rebuilt ones for the font and selection records.
        const auto stored = storedPages();
        const auto rebuilt = pages();
        // Two pages in the second round as well, so only the latest document is being looked at.
        ASSERT_EQ(stored.size(), 2u);
        const auto embedded = commentsOf(stored[0], emf::CommentKind::EmbeddedFont);
        // Only the driver can embed "Vellomar Letters" (not installed), in each document again.
        ASSERT_EQ(embedded.size(), 2u) << "the restricted font travels without its file";
        const emf::FontPayload payload = emf::readFontPayload(embedded[0]);
        // This is the name inside the file, not the one the font object goes by.
        EXPECT_EQ(familyOf(payload.fontFile), "DejaVu Sans");
        EXPECT_EQ(payload.fontRecord.bytes.data()[37], 64 | 0x80) << "clip precision marks the embedded record";
        EXPECT_TRUE(commentsOf(stored[1], emf::CommentKind::EmbeddedFont).empty());
        // The second page has one reference for each of the two files embedded in the first.
        EXPECT_EQ(commentsOf(stored[1], emf::CommentKind::FontReference).size(), 2u);

        for (const std::string& page : rebuilt) {
            // Each page creates both fonts and selects each once; the stock font closes it.
            EXPECT_EQ(ofType(page, rec::EXTCREATEFONTINDIRECTW).size(), 3u);
            const auto selects = ofType(page, rec::SELECTOBJECT);
            ASSERT_FALSE(selects.empty());
            EXPECT_EQ(selects.back().bytes.u32(8), STOCK | DEVICE_DEFAULT_FONT);
            // Three fonts and the closing stock font. The repeated text in the first font adds no
            // selection, because that font is still selected.
            EXPECT_EQ(selects.size(), 4u);
            compresstest::expectUemfAccepts(page);
        }
    }
}

TEST_F(Texting, GlyphOnlyTextIsWrittenAsGlyphIndices)
{
    gdi::Font font({});
    // Built from single characters, because a string literal would end at the 0 in the middle and
    // lose the last glyph.
    auto glyphs = run(std::u16string{u'\x24', u'\x0', u'\x51'}, {100, 100}, {20, 0}, false);
    // This run does have a source string, but the flag says that it already holds glyph indices,
    // so it must be marked the same way as the run without one.
    auto indexed = run(u"\x24\x51", {100, 200}, {20, 0}, true, SO_GLYPHINDEX_TEXTOUT);
    // A text without glyphs is accepted and still leaves a record, with a count of 0.
    gdi::Text none({}, std::nullopt, {0, 0, 0, 0});
    const std::string page = onePage([&] {
        ASSERT_TRUE(textOut(&glyphs, &font, black));
        ASSERT_TRUE(textOut(&indexed, &font, black));
        ASSERT_TRUE(textOut(&none, &font, black));
    });
    const auto texts = ofType(page, rec::EXTTEXTOUTW);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].bytes.u32(52), ETO_GLYPH_INDEX);
    EXPECT_EQ(stringOf(texts[0]), (std::u16string{u'\x24', u'\x0', u'\x51'})) << "a 0 glyph is copied";
    EXPECT_EQ(texts[1].bytes.u32(52), ETO_GLYPH_INDEX);
    EXPECT_EQ(texts[2].bytes.u32(44), 0u);
    compresstest::expectUemfAccepts(page);
}

// Requests the driver cannot write fail with FALSE and leave a sound page.
TEST_F(Texting, RefusedTextFails)
{
    gdi::Font font({});
    // The font object exists but gives no metrics, a different refusal from passing no font at
    // all.
    gdi::Font noMetrics([] {
        gdi::Font::Description d;
        d.metrics = false;
        d.uniq = 7;
        return d;
    }());
    auto text = run(u"Hello", {100, 100}, {20, 0});
    auto failing = run(u"Hello", {100, 100}, {20, 0});
    // The glyphs are handed out two at a time and the enumeration is made to fail, so the driver
    // meets the error while gathering the run.
    failing.setBatchSize(2);
    failing.failEnumerationAt(2);
    RECTL opaque{90, 60, 300, 110};
    auto invalid = gdi::Brush::solid(0xFFFFFFFF);
    // Refused and accepted requests share one page, which must still be completed and be readable
    // afterwards.
    const std::string page = onePage([&] {
        EXPECT_FALSE(textOut(&text, &font, black, &opaque)) << "opaque rectangle";
        EXPECT_FALSE(textOut(&text, &font, black, nullptr, 0x0D06)) << "other mix";
        EXPECT_FALSE(textOut(&text, nullptr, black)) << "no font object";
        EXPECT_FALSE(textOut(&text, &noMetrics, black)) << "no metrics";
        EXPECT_FALSE(textOut(&failing, &font, black)) << "enumeration error";
        EXPECT_TRUE(textOut(&text, &font, invalid)) << "an invalid colour is not written, the text is";
    });
    const auto colours = ofType(page, rec::SETTEXTCOLOR);
    ASSERT_EQ(colours.size(), 1u) << "black, before the enumeration failed; the invalid colour is not written";
    EXPECT_EQ(colours[0].bytes.u32(8), 0u);
    // Only the last request leaves a text record; the run whose enumeration failed must not appear
    // in part.
    EXPECT_EQ(ofType(page, rec::EXTTEXTOUTW).size(), 1u);
    compresstest::expectUemfAccepts(page);
}

TEST_F(Texting, BatchesAndTheMissingAdvanceKeepTheSpacing)
{
    gdi::Font font({});
    // Seven glyphs in batches of three arrive as 3, 3 and 1. The distances from the third to the
    // fourth and from the sixth to the seventh glyph therefore cross a batch border and must still
    // be 15.
    auto batched = run(u"abcdefg", {100, 100}, {15, 0});
    batched.setBatchSize(3);
    // With no advance for the last glyph, its spacing has to come from the background box; the
    // advance would have given 16.
    batched.withoutAdvances();
    const std::string page = onePage([&] { ASSERT_TRUE(textOut(&batched, &font, black)); });
    const auto texts = ofType(page, rec::EXTTEXTOUTW);
    ASSERT_EQ(texts.size(), 1u);
    // The last spacing reaches the background box's right edge: 100 + 7 × 15 + 25 - 190.
    EXPECT_EQ(spacingOf(texts[0]), (std::vector<std::int32_t>{15, 15, 15, 15, 15, 15, 40}));
}

} // namespace
} // namespace rndtest
