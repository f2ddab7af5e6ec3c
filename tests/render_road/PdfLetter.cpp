#include "PdfLetter.h"

#include "CairoPdf.h"

#include "outside/libVLMeta/page/tests/PageList.h"

#include "platform/emf/Header.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/RecordWalker.h"
#include "platform/emf/TextCollector.h"
#include "shared/foundation/tests/ChildRun.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace roadtest {

namespace {

std::string utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
        const std::size_t info = v.u32(48), bits = v.u32(56);
        const std::int32_t width = v.i32(info + 4), height = std::abs(v.i32(info + 8));
        std::vector<std::uint32_t> pixels;
        if (v.data()[info + 14] == 24 && v.u32(info + 16) == 0) {
            const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
            for (std::int32_t row = 0; row < height; ++row)
                for (std::int32_t column = 0; column < width; ++column) {
                    const std::uint8_t* p = v.data() + bits + row * stride + 3 * column;
                    pixels.push_back(static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
                }
        }
        out.push_back(std::move(pixels));
    }
    return out;
}

double channel(std::uint32_t rgb, int shift)
{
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
            cairo_surface_destroy(image);
            cairo_set_source_rgb(cr, 0, 0, 0);
            pdftest::showText(cr, 72, 300, 11, "Yours sincerely");
        }
    });
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    return words;
}

std::string textOf(const std::string& page)
{
    std::string text;
    for (const auto& run : emf::collectText(emf::ByteView(page)).runs)
        text += utf8(run.text()) + "\n";
    return text;
}

std::string pdftotextPage(const std::filesystem::path& file, int page)
{
    testchild::ChildRun oracle({"/usr/bin/pdftotext", "-layout", "-f", std::to_string(page), "-l",
                                std::to_string(page), file.string(), "-"},
                               {}, file.parent_path());
    return oracle.wait() == 0 ? oracle.out() : std::string();
}

void expectPagesReadAsTheLetter(const std::vector<std::string>& stored, const std::filesystem::path& file)
{
    ASSERT_EQ(stored.size(), 3u);
    // Paper in hundredths of a millimetre.
    const std::pair<std::int32_t, std::int32_t> frames[] = {{21000, 29700}, {21590, 27940}, {21000, 29700}};
    vlmetatest::PageList source(stored);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        const auto page = vlmeta::rebuildPage(emf::ByteView(stored[n - 1]), n, source);
        EXPECT_TRUE(page.checked) << "page " << n;
        const emf::Header header = emf::readHeader(emf::ByteView(page.bytes));
        EXPECT_EQ(std::make_pair(header.frame.right, header.frame.bottom), frames[n - 1]) << "page " << n;
        const std::string text = textOf(page.bytes);
        const std::string oracle = pdftotextPage(file, static_cast<int>(n));
        ASSERT_GE(wordsOf(oracle).size(), 2u) << "page " << n;
        EXPECT_EQ(wordsOf(text), wordsOf(oracle)) << "page " << n << ":\n" << text << "---\n" << oracle;
        if (n == 3) {
            // The image, 8×8 pixels of one colour, is kept pixel for pixel.
            const auto images = stretchedPixels(page.bytes);
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0], std::vector<std::uint32_t>(64, LETTER_IMAGE_RGB));
        }
    }
}

} // namespace roadtest
