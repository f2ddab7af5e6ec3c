#include "NestedClipPdf.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace roadtest {

namespace {

std::string number(double value)
{
    char text[32];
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
        const double inset = step * (level + 1);
        content << "q " << number(inset) << ' ' << number(inset) << ' ' << number(width - 2 * inset) << ' '
                << number(height - 2 * inset) << " re W n\n";
    }
    content << "BT /F1 12 Tf 220 420 Td (" << NESTED_CLIP_TEXT << ") Tj ET\n";
    for (int level = 0; level < depth; ++level)
        content << "Q\n";
    const std::string stream = content.str();

    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << pdf;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace roadtest
