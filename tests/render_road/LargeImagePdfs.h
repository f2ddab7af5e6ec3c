#pragma once
// PDFs whose images declare far more pixels than the page shows: what a print path must draw
// without its memory following the declared size.

#include <filesystem>

namespace roadtest {

// A PDF of under 2 KB whose one A4 page shows an image that declares 8000 × 8000 pixels, its
// data cut short: 24-bit colour, or (`stencil`) a 1-bit mask painted in black.
void writeDeclaredImagePdf(const std::filesystem::path& file, bool stencil);

// A bilevel A4 page scanned at 600 dpi (CCITT Group 4, as img2pdf keeps a fax-coded TIFF): a
// heading and a rule, made by ImageMagick and img2pdf.
void writeScanPdf(const std::filesystem::path& file);

} // namespace roadtest
