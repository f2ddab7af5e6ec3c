// A font whose TrueType program the PDF carries travels with the pages as that program (the
// subset the PDF holds), under the PDF's own name for it.

#include "CairoPdf.h"
#include "PdfPageFixture.h"

#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordTypes.h"
#include "platform/fonts/FontLocator.h"
#include "platform/fonts/Sfnt.h"

#include <cairo.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using pdftest::PdfPage;

std::u16string faceOf(const emf::Record& fontRecord)
{
    std::u16string face;
    for (std::size_t at = 40; at < 40 + 64; at += 2) {
        const auto c = static_cast<char16_t>(fontRecord.bytes.data()[at] | fontRecord.bytes.data()[at + 1] << 8);
        if (!c)
            break;
        face.push_back(c);
    }
    return face;
}

TEST_F(PdfPage, AnEmbeddedTrueTypeProgramTravelsWithThePages)
{
    const fs::path file = dir.path() / "embedded.pdf";
    pdftest::writePdf(file, {pdftest::A4, pdftest::A4}, [](cairo_t* cr, int page) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        pdftest::showText(cr, 72, 100, 24, page == 0 ? "Invoice 7" : "Invoice 8");
    });
    print(file);
    const std::vector<std::string> stored = storedPages();
    ASSERT_EQ(stored.size(), 2u);

    std::vector<emf::CustomComment> embedded;
    for (const emf::Record& record : rndtest::recordsOf(stored[0]))
        if (const auto c = emf::readCustomComment(record);
            c && c->kind == static_cast<std::uint16_t>(emf::CommentKind::EmbeddedFont))
            embedded.push_back(*c);
    ASSERT_EQ(embedded.size(), 1u) << "one font, carried once in the document";
    const emf::FontPayload payload = emf::readFontPayload(embedded[0]);

    // The PDF's subset (the glyphs of "Invoice 78" and .notdef), not the installed face.
    const fonts::Sfnt program(payload.fontFile);
    const auto maxp = program.table("maxp");
    ASSERT_TRUE(maxp);
    EXPECT_LT(fonts::be16(*maxp, 4), 16) << "glyphs in the carried program";
    const auto installed = fonts::findFont("DejaVu Sans");
    ASSERT_TRUE(installed);
    EXPECT_LT(payload.fontFile.size(), fs::file_size(installed->path) / 10);
    // Named as the PDF names the subset: "ABCDEF+DejaVuSans".
    const std::u16string face = faceOf(payload.fontRecord);
    EXPECT_EQ(face.size(), 17u);
    EXPECT_EQ(face.substr(6), u"+DejaVuSans");
}

} // namespace
