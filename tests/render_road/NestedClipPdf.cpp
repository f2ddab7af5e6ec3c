/*
 * Builds a content stream that opens one saved state and clip per level, draws a line of text
 * inside the innermost, then closes every level again, and wraps it in a one-page PDF.
 */
#include "NestedClipPdf.h"

#include "HandWrittenPdf.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace roadtest {

namespace {

std::string number(double value)
{
    char text[32];
    // Fixed notation matters: PDF numbers have no exponent form, which a stream's default format
    // would use for a very small inset.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

void writeNestedClipPdf(const std::filesystem::path& file, int depth)
{
    // The clips close in by the same step on every side and end 200 pt inside the page, around
    // the text.
    const double width = 595, height = 842, step = 200.0 / depth;
    std::ostringstream content;
    for (int level = 0; level < depth; ++level) {
        // With depth 4 the step is 50, the insets run 50, 100, 150, 200, and the innermost clip
        // measures 195 × 442 pt.
        const double inset = step * (level + 1);
        content << "q " << number(inset) << ' ' << number(inset) << ' ' << number(width - 2 * inset) << ' '
                << number(height - 2 * inset) << " re W n\n";
    }
    content << "BT /F1 12 Tf 220 420 Td (" << NESTED_CLIP_TEXT << ") Tj ET\n";
    for (int level = 0; level < depth; ++level)
        content << "Q\n";

    pdftest::writePdfObjects(file, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R "
                             ">> >> /Contents 4 0 R >>",
                             pdftest::streamObject(content.str()),
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

} // namespace roadtest
