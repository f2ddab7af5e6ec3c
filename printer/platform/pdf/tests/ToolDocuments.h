#pragma once
// Documents as Linux programs print them, made at test time by the programs themselves:
// groff's own PDF writer, groff's PostScript through ghostscript, and pango's text through
// cairo. Each throws with the program's complaint when it fails.

#include <filesystem>
#include <string>

namespace pdftest {

// A business letter in groff's ms macros, `pages` pages or so of prose rich in ligatures
// (office, affluent, fjord, waffle), figures and punctuation, justified as groff sets it.
std::string groffLetter(int pages);

// groff -ms -Tpdf.
void groffPdf(const std::string& source, const std::filesystem::path& pdf);
// groff -ms -Tps, then ps2pdf (ghostscript): words spaced by character spacing.
void ghostscriptPdf(const std::string& source, const std::filesystem::path& pdf);
// The PostScript alone (groff -ms -Tps).
void groffPostScript(const std::string& source, const std::filesystem::path& ps);
// pango-view's PDF of a plain text (UTF-8) in DejaVu Sans, lines wrapped at 450 points.
void cairoTextPdf(const std::string& text, const std::filesystem::path& pdf);

} // namespace pdftest
