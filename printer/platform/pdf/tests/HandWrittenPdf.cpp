/*
 * Builds a small PDF in memory and writes it out in one go. Object bodies are joined in list
 * order, so an object's number is its index plus one. The cross-reference table and trailer come
 * last, because they need the byte offsets gathered on the way.
 */
#include "HandWrittenPdf.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace pdftest {

std::string streamObject(const std::string& content)
{
    // The length counts the content alone, so content should end in its own newline to keep
    // endstream on a separate line.
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
}

void writePdfObjects(const std::filesystem::path& file, const std::vector<std::string>& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        // Taken before the object is appended, so it points at the first digit of "n 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        // Exactly 20 bytes, as the PDF format demands of an entry; hence the space before the
        // newline.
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

void writeMappedHelveticaPage(const std::filesystem::path& file, const std::string& content,
                              const std::string& toUnicode)
{
    // References such as "5 0 R" depend on this order.
    writePdfObjects(
        file, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
               "/Contents 4 0 R >>",
               streamObject(content),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
               streamObject(toUnicode)});
}

} // namespace pdftest
