// The text of a printed PDF reaches the driver as a reader of the PDF sees it: every character
// the PDF's map gives a glyph (a ligature's letters, characters beyond 16 bits), and words
// apart wherever the pen leaves a word's gap, even inside one string. Judged against poppler's
// own text tool on documents that groff, ghostscript and cairo make at test time.

#include "HandWrittenPdf.h"
#include "PageWords.h"
#include "PdfPageFixture.h"
#include "ToolDocuments.h"

#include "platform/emf/TextCollector.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using pdftest::PdfPage;

constexpr double kSize = 12;

// Helvetica whose ToUnicode map reads code "F" as the three letters "ffi" (a ligature glyph)
// and "X" as U+1D400 (beyond 16 bits); and a word spaced as ghostscript spaces one: the "w"
// and "s" of "shows" 3 points apart by character spacing, inside one string.
void writeMappedGlyphsPage(const fs::path& file)
{
    const std::string content = "BT /F1 12 Tf 1 0 0 1 72 700 Tm (oFce) Tj\n"
                                "1 0 0 1 72 680 Tm (aXb) Tj\n"
                                "1 0 0 1 72 660 Tm (belo) Tj\n"
                                "22.68 0 Td 3 Tc (ws) Tj 0 Tc\n"  // "belo" is 22.68 pt wide
                                "17.664 0 Td (ho) Tj 13.344 0 Td (ws) Tj ET\n";  // w + 3 + s; h + o
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def /CMapName /Mapped def /CMapType 2 def 1 begincodespacerange <00> <FF> "
        "endcodespacerange 2 beginbfchar <46> <006600660069> <58> <D835DC00> endbfchar endcmap CMapName currentdict "
        "/CMap defineresource pop end end\n";
    pdftest::writeMappedHelveticaPage(file, content, cmap);
}

TEST_F(PdfPage, GlyphsCarryEveryCharacterOfTheirMapAndWordGapsInsideAString)
{
    const fs::path file = dir.path() / "mapped.pdf";
    writeMappedGlyphsPage(file);
    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const emf::PageText text = emf::collectText(emf::ByteView(pages[0]));
    std::vector<std::u32string> runs;
    for (const emf::TextRun& run : text.runs)
        runs.push_back(run.text());
    EXPECT_EQ(runs, (std::vector<std::u32string>{U"office", U"a\U0001D400b", U"below", U"shows"}));
    EXPECT_EQ(pdftest::wordsOf(pdftest::textOf(pages[0])), pdftest::wordsOf(pdftest::pdftotextPage(file, 1)));

    ASSERT_EQ(text.runs.size(), 4u);
    // The ligature's letters share its advance (Helvetica's "F", 611 per 1000 em); the
    // character beyond 16 bits is one character with the whole advance of its glyph ("X", 667).
    const auto& office = text.runs[0].chars;
    ASSERT_EQ(office.size(), 6u);
    EXPECT_NEAR(office[1].advance + office[2].advance + office[3].advance, pdftest::pageUnits(611 * kSize / 1000),
                2 * pdftest::kDeviceUnit);
    EXPECT_LT(office[1].origin.x, office[2].origin.x);
    EXPECT_LT(office[2].origin.x, office[3].origin.x);
    const auto& mapped = text.runs[1].chars;
    ASSERT_EQ(mapped.size(), 3u);
    EXPECT_NEAR(mapped[1].advance, pdftest::pageUnits(667 * kSize / 1000), 1.5 * pdftest::kDeviceUnit);
}

// Documents as Linux programs write them read as poppler's text tool reads them, word for
// word on all but one word in two hundred.
TEST_F(PdfPage, DocumentsOfGroffGhostscriptAndCairoReadAsTheirPdfs)
{
    const std::string letter = pdftest::groffLetter(3);
    const std::string plain =
        "Dear Ms Lee,\n\nthe affluent office in Fjordby has filed the official offer for fifty waffle irons.\n"
        "Mathematical letters \U0001D400\U0001D401\U0001D402 and the flow of efficient traffic stay as "
        "written: 4,250.75 EUR.\n\nYours sincerely,\nAnna Office\n";
    const struct {
        const char* maker;
        std::function<void(const fs::path&)> write;
    } cases[] = {
        {"groff", [&](const fs::path& pdf) { pdftest::groffPdf(letter, pdf); }},
        {"ghostscript", [&](const fs::path& pdf) { pdftest::ghostscriptPdf(letter, pdf); }},
        {"cairo", [&](const fs::path& pdf) { pdftest::cairoTextPdf(plain, pdf); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        const fs::path file = dir.path() / (std::string(c.maker) + ".pdf");
        c.write(file);
        const std::vector<std::string> pages = print(file);
        ASSERT_FALSE(pages.empty());
        std::string oracleText;
        std::vector<std::string> captured;
        for (std::size_t n = 0; n < pages.size(); ++n) {
            // Read by position, as poppler's tool reads the PDF: a font's change inside a word
            // (cairo keeps ligatures in a font of their own) does not part it.
            const auto words = pdftest::wordsOfPage(pages[n], 0.12);
            captured.insert(captured.end(), words.begin(), words.end());
            oracleText += pdftest::pdftotextPage(file, static_cast<int>(n + 1));
        }
        std::sort(captured.begin(), captured.end());
        const std::vector<std::string> oracle = pdftest::wordsOf(oracleText);
        ASSERT_GE(oracle.size(), 30u);
        std::vector<std::string> missing, extra;
        std::set_difference(oracle.begin(), oracle.end(), captured.begin(), captured.end(), std::back_inserter(missing));
        std::set_difference(captured.begin(), captured.end(), oracle.begin(), oracle.end(), std::back_inserter(extra));
        std::string differences;
        for (std::size_t i = 0; i < std::max(missing.size(), extra.size()) && i < 20; ++i)
            differences += (i < missing.size() ? missing[i] : "-") + " / " + (i < extra.size() ? extra[i] : "-") + "\n";
        EXPECT_GE(pdftest::wordAgreement(captured, oracle), 0.995)
            << oracle.size() << " words; the PDF's / the capture's:\n" << differences;
    }
}

} // namespace
