#pragma once
// The three-page PDF letter the print roads' tests print (cairo: A4, Letter, A4 with an
// image), and how a stored page is compared with it: the words of each page, as poppler's own
// text tool reads them from the PDF and as the page text reading finds them in the page.

#include "platform/emf/ByteView.h"
#include "PageWords.h"
#include "outside/libVLMeta/page/PageRebuild.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace roadtest {

// The image of page 3: an 8×8 square of this colour (0xRRGGBB) at 72/72 pt.
constexpr std::uint32_t LETTER_IMAGE_RGB = 0x3366CC;

void writeThreePageLetter(const std::filesystem::path& file);

// The words of a page and of its PDF (pdftotext), as the interpreter's tests read them.
using pdftest::pdftotextPage;
using pdftest::textOf;
using pdftest::wordsOf;
using pdftest::wordsOfPage;

// A page's paper as its frame holds it, in hundredths of a millimetre.
struct PaperFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
inline constexpr PaperFrame A4_FRAME{21000, 29700};
inline constexpr PaperFrame LETTER_FRAME{21590, 27940};

// Checks the stored pages of a PDF's mailing: one per PDF page, each rebuilds (its page check
// matching, where it carries one), lies on its paper and reads as the same words as the PDF's
// page, both by position and run by run. The rebuilt pages.
std::vector<vlmeta::RebuiltPage> expectPagesReadAsThePdf(const std::vector<std::string>& stored,
                                                 const std::filesystem::path& file,
                                                 const std::vector<PaperFrame>& papers);

// Checks that a page holds one image of so many pixels, every one of this colour (0xRRGGBB)
// within the tolerance per channel (0: exactly; more for an image the PDF keeps lossy).
void expectOneImageOf(const std::string& page, std::size_t pixels, std::uint32_t rgb, int tolerance);

// The three stored pages of the letter's mailing: as expectPagesReadAsThePdf on A4, Letter,
// A4, each carrying its page check, and the image of page 3 pixel for pixel.
void expectPagesReadAsTheLetter(const std::vector<std::string>& stored, const std::filesystem::path& file);

} // namespace roadtest
