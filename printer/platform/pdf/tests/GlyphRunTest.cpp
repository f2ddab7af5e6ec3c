// Glyphs a PDF places one by one (a Td and a Tj each, as some writers do) reach the driver as
// an application's text reaches it: one text call per string of glyphs that follow each other
// on a line, its spaces as spaces.

#include "HandWrittenPdf.h"
#include "PdfPageFixture.h"

#include "platform/emf/TextCollector.h"

#include <cstdio>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using pdftest::kDeviceUnit;
using pdftest::pageUnits;
using pdftest::PdfPage;

// Helvetica's advances (per 1000 em) of the glyphs the page uses.
double helveticaWidth(char c)
{
    switch (c) {
    case 'I':
    case ' ':
        return 278;
    case 'i':
        return 222;
    case 'v':
    case 'c':
    case 'a':
    case 'b':
        return 500;
    case 'D':
        return 722;
    case 'T':
        return 611;
    default:
        return 556;  // n o e u d 9
    }
}

constexpr double kSize = 12;

// Each glyph of the text with its own Td (relative to the glyph before) and Tj; `nudge` moves
// one glyph's Td by so many points (a writer's rounding, or kerning).
std::string glyphByGlyph(const std::string& text, double nudgeAt = -1, double nudge = 0)
{
    std::ostringstream out;
    double step = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char td[64];
        std::snprintf(td, sizeof td, "%.4f 0 Td ", step + (static_cast<double>(i) == nudgeAt ? nudge : 0));
        out << (i ? td : "") << '(' << text[i] << ") Tj\n";
        step = helveticaWidth(text[i]) * kSize / 1000 - (static_cast<double>(i) == nudgeAt ? nudge : 0);
    }
    return out.str();
}

// Helvetica whose ToUnicode map gives its space glyph as U+0009, as a writer that subsets its
// fonts may map it.
void writeGlyphByGlyphPage(const fs::path& file)
{
    std::ostringstream content;
    content << "BT /F1 12 Tf 1 0 0 1 72 700 Tm\n"
            << glyphByGlyph("Invoice 9", 3, 0.02)  // "o" a fiftieth of a point late
            << "106.672 0 Td\n"  // 100 pt after the "9": a gap, not a word space
            << glyphByGlyph("Due") << "1 0 0 1 72 680 Tm\n"  // the next line
            << glyphByGlyph("To", 1, -0.84)  // kerned: "o" 0.07 em under the "T"
            << "1 0 0 1 72 660 Tm\n"
            << glyphByGlyph("ab") << "9 0 Td\n"  // "b" ends 3 pt before "c": a word's gap but no space
            << glyphByGlyph("cd") << "ET\n";
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def /CMapName /Tabbed def /CMapType 2 def 1 begincodespacerange <00> <FF> "
        "endcodespacerange 1 beginbfchar <20> <0009> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
        "end end\n";
    pdftest::writeMappedHelveticaPage(file, content.str(), cmap);
}

TEST_F(PdfPage, GlyphsPlacedOneByOneGoAsOneRunPerStringOfFollowingGlyphs)
{
    const fs::path file = dir.path() / "glyph-by-glyph.pdf";
    writeGlyphByGlyphPage(file);
    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const emf::PageText text = emf::collectText(emf::ByteView(pages[0]));
    std::vector<std::u32string> runs;
    for (const emf::TextRun& run : text.runs)
        runs.push_back(run.text());
    // A gap wider than a word, another line, and a gap that no space glyph fills end a run.
    EXPECT_EQ(runs, (std::vector<std::u32string>{U"Invoice 9", U"Due", U"To", U"ab", U"cd"}));
    ASSERT_FALSE(text.runs.empty());
    const emf::TextRun& invoice = text.runs[0];
    ASSERT_EQ(invoice.chars.size(), 9u);
    EXPECT_NEAR(invoice.chars[0].origin.x, pageUnits(72), kDeviceUnit);
    EXPECT_NEAR(invoice.chars[0].origin.y, pageUnits(842 - 700), kDeviceUnit);
    const std::string letters = "Invoice 9";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // Each glyph where the PDF put it: the advance as given, the late "o" included.
        const double late = i == 2 ? 0.02 : i == 3 ? -0.02 : 0;
        EXPECT_NEAR(invoice.chars[i].advance, pageUnits(helveticaWidth(letters[i]) * kSize / 1000 + late),
                    1.5 * kDeviceUnit)
            << letters[i];
        EXPECT_NEAR(invoice.chars[i].origin.y, invoice.chars[0].origin.y, kDeviceUnit);
    }
}

} // namespace
