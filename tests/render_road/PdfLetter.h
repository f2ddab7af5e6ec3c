#pragma once
// The three-page PDF letter the print roads' tests print (cairo: A4, Letter, A4 with an
// image), and how a stored page is compared with it: the words of each page, as poppler's own
// text tool reads them from the PDF and as the page text reading finds them in the page.

#include "platform/emf/ByteView.h"
#include "outside/libVLMeta/page/PageRebuild.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace roadtest {

// The image of page 3: an 8×8 square of this colour (0xRRGGBB) at 72/72 pt.
constexpr std::uint32_t LETTER_IMAGE_RGB = 0x3366CC;

void writeThreePageLetter(const std::filesystem::path& file);

// The words of a text, lower-cased and sorted: the order of words within a line and the
// spacing between them do not count.
std::vector<std::string> wordsOf(const std::string& text);
// The text runs of a page metafile, one line each.
std::string textOf(const std::string& page);
// pdftotext -layout's text of one page (1-based); empty when the tool failed.
std::string pdftotextPage(const std::filesystem::path& file, int page);

// Checks the three stored pages of the letter's mailing: each rebuilds and passes its check,
// lies on its own paper (A4, Letter, A4) and reads as the same words as the PDF's page.
void expectPagesReadAsTheLetter(const std::vector<std::string>& stored, const std::filesystem::path& file);

} // namespace roadtest
