#pragma once
// The words of a printed page and of the PDF it came from: the page metafile's characters as
// a reader lays them out, against poppler's own text tool on the PDF (an oracle this project
// did not write).

#include <filesystem>
#include <string>
#include <vector>

namespace pdftest {

// UTF-8 of a text of characters.
std::string utf8(const std::u32string& text);

// The words of a text, lower-cased and sorted: the order of words within a line and the
// spacing between them do not count.
std::vector<std::string> wordsOf(const std::string& text);
// The text runs of a page metafile, one line each.
std::string textOf(const std::string& page);
// The words of a page metafile as wordsOf gives them: its characters read line by line (by
// baseline, then left to right), a word ending at a space or a gap, so that a writer that
// places every glyph on its own reads as one that writes whole strings. A gap is wider than
// `wordGap` ems (poppler's text tool takes a tenth of an em and a little more).
std::vector<std::string> wordsOfPage(const std::string& page, double wordGap = 0.25);
// pdftotext -layout's text of one page (1-based); empty when the tool failed.
std::string pdftotextPage(const std::filesystem::path& file, int page);
// pdftotext -layout's text of the whole file.
std::string pdftotext(const std::filesystem::path& file);

// The share of words two sorted word lists have in common, counted over the longer list:
// 1 when they read alike word for word.
double wordAgreement(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace pdftest
