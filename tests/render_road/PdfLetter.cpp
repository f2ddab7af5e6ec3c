/*
 * Draws a three-page letter with cairo and checks stored metafile pages against a PDF. The general
 * check rebuilds each stored page, then compares its paper size and its words with the PDF's; the
 * letter's own check calls it first and goes on with the pages it returns. The image check walks a
 * page's records and compares decoded pixels with one colour. Findings are reported as gtest
 * failures, so callers carry on unless they test for them.
 */
#include "PdfLetter.h"

#include "CairoPdf.h"

#include "outside/libVLMeta/page/tests/PageList.h"

#include "platform/emf/Header.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/RecordWalker.h"
#include "shared/foundation/tests/ChildRun.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace roadtest {

namespace {

// The pixels (0xRRGGBB) of every 24-bit STRETCHDIBITS of a page, each record's in a list.
std::vector<std::vector<std::uint32_t>> stretchedPixels(const std::string& page)
{
    std::vector<std::vector<std::uint32_t>> out;
    emf::RecordWalker walker{emf::ByteView(page)};
    emf::Record r;
    while (walker.next(r)) {
        if (r.type != emf::rec::STRETCHDIBITS)
            continue;
        const emf::ByteView& v = r.bytes;
        // Both values are offsets from the start of the record: to the bitmap header and to the
        // pixel data.
        const std::size_t info = v.u32(48), bits = v.u32(56);
        // A DIB's height is negative when its rows are stored top-down, so only its size counts
        // here. Pixels are collected in storage order, whichever way up that is.
        const std::int32_t width = v.i32(info + 4), height = std::abs(v.i32(info + 8));
        std::vector<std::uint32_t> pixels;
        if (v.data()[info + 14] == 24 && v.u32(info + 16) == 0) {
            // DIB rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of
            // 16, while 8 pixels take exactly 24.
            const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
            for (std::int32_t row = 0; row < height; ++row)
                for (std::int32_t column = 0; column < width; ++column) {
                    const std::uint8_t* p = v.data() + bits + row * stride + 3 * column;
                    // The bytes lie in the order blue, green, red.
                    pixels.push_back(static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
                }
        }
        // An image that is not uncompressed 24-bit still adds an empty list, so the number of
        // lists remains the number of images.
        out.push_back(std::move(pixels));
    }
    return out;
}

double channel(std::uint32_t rgb, int shift)
{
    // 0x3366CC gives 0.2, 0.4 and 0.8 for shifts 16, 8 and 0.
    return ((rgb >> shift) & 0xFF) / 255.0;
}

} // namespace

void writeThreePageLetter(const std::filesystem::path& file)
{
    pdftest::writePdf(file, {pdftest::A4, pdftest::Letter, pdftest::A4}, [](cairo_t* cr, int page) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        if (page == 0) {
            pdftest::showText(cr, 72, 100, 18, "Invoice 7");
            pdftest::showText(cr, 72, 160, 11, "Anna Lee, 1 Main Street");
            cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
            cairo_rectangle(cr, 72, 200, 200, 40);
            cairo_fill(cr);
        } else if (page == 1) {
            pdftest::showText(cr, 72, 120, 11, "Dear Anna,");
            pdftest::showText(cr, 72, 140, 11, "thank you for your order of 12 May.");
        } else {
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
            cairo_t* painter = cairo_create(image);
            cairo_set_source_rgb(painter, channel(LETTER_IMAGE_RGB, 16), channel(LETTER_IMAGE_RGB, 8),
                                 channel(LETTER_IMAGE_RGB, 0));
            cairo_paint(painter);
            cairo_destroy(painter);
            cairo_set_source_surface(cr, image, 72, 72);
            cairo_paint(cr);
            // Cairo counts references, and the context holds its own through the source pattern,
            // so this gives up only the local one.
            cairo_surface_destroy(image);
            // The image is still the source at this point; without black set again, the text would
            // be painted from it.
            cairo_set_source_rgb(cr, 0, 0, 0);
            pdftest::showText(cr, 72, 300, 11, "Yours sincerely");
        }
    });
}

std::vector<vlmeta::RebuiltPage> expectPagesReadAsThePdf(const std::vector<std::string>& stored,
                                                         const std::filesystem::path& file,
                                                         const std::vector<PaperFrame>& papers)
{
    std::vector<vlmeta::RebuiltPage> rebuilt;
    // A wrong page count yields one failure and an empty result, and keeps the loop from indexing
    // past the papers.
    if (stored.size() != papers.size()) {
        ADD_FAILURE() << stored.size() << " pages stored, " << papers.size() << " in " << file;
        return rebuilt;
    }
    // The rebuild gets all stored pages as its source, not just the current one, since a page can
    // refer to a font embedded in another.
    vlmetatest::PageList source(stored);
    for (std::uint32_t n = 1; n <= stored.size(); ++n) {
        auto page = vlmeta::rebuildPage(emf::ByteView(stored[n - 1]), n, source);
        const emf::Header header = emf::readHeader(emf::ByteView(page.bytes));
        EXPECT_EQ(header.frame.right, papers[n - 1].width) << "page " << n;
        EXPECT_EQ(header.frame.bottom, papers[n - 1].height) << "page " << n;
        const std::string text = textOf(page.bytes);
        const std::string oracle = pdftotextPage(file, static_cast<int>(n));
        // Two empty word lists would compare equal, so the PDF must yield at least two words, as
        // many as "Yours sincerely" has.
        EXPECT_GE(wordsOf(oracle).size(), 2u) << "page " << n;
        EXPECT_EQ(wordsOfPage(page.bytes), wordsOf(oracle)) << "page " << n << ":\n" << text << "---\n" << oracle;
        // Read as its runs, as a reader of lines and fields does: whole words, spaces between.
        EXPECT_EQ(wordsOf(text), wordsOf(oracle)) << "page " << n << ":\n" << text << "---\n" << oracle;
        // The move comes last because the checks above still read the page's bytes.
        rebuilt.push_back(std::move(page));
    }
    return rebuilt;
}

void expectOneImageOf(const std::string& page, std::size_t pixels, std::uint32_t rgb, int tolerance)
{
    const auto images = stretchedPixels(page);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].size(), pixels) << "(none: the image is not 24 bits per pixel)";
    // The channels are compared one by one as signed numbers, so a deviation either way counts;
    // the first one beyond the tolerance ends the check.
    for (std::uint32_t pixel : images[0])
        for (int shift : {16, 8, 0})
            ASSERT_LE(std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)),
                      tolerance)
                << std::hex << "pixel " << pixel << ", colour " << rgb;
}

void expectPagesReadAsTheLetter(const std::vector<std::string>& stored, const std::filesystem::path& file)
{
    const auto pages = expectPagesReadAsThePdf(stored, file, {A4_FRAME, LETTER_FRAME, A4_FRAME});
    for (std::size_t n = 0; n < pages.size(); ++n)
        EXPECT_TRUE(pages[n].checked) << "page " << n + 1;
    // The result is empty when the page count was wrong, which has already been reported; the
    // guard keeps the third page from being read then.
    if (pages.size() == 3) {
        SCOPED_TRACE("page 3");
        expectOneImageOf(pages[2].bytes, 64, LETTER_IMAGE_RGB, 0);
    }
}

} // namespace roadtest
