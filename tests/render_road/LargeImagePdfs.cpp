/*
 * Writes PDFs with very large images: one assembled by hand, whose image declares far more data
 * than it holds, and one bilevel scan made by running two external programs in turn, where any
 * non-zero exit code throws.
 */
#include "LargeImagePdfs.h"

#include "HandWrittenPdf.h"

#include "shared/foundation/tests/ChildRun.h"

#include <stdexcept>
#include <string>

namespace roadtest {
namespace {

void run(const std::vector<std::string>& argv, const std::filesystem::path& workDir)
{
    testchild::ChildRun child(argv, {}, workDir);
    if (child.wait(std::chrono::seconds(120)) != 0)
        throw std::runtime_error(argv[0] + " failed: " + child.err());
}

} // namespace

void writeDeclaredImagePdf(const std::filesystem::path& file, bool stencil)
{
    const std::string kind = stencil ? "/ImageMask true /BitsPerComponent 1"
                                     : "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    // In full the colour image would need 192,000,000 bytes and the mask 8,000,000 (1000 per row),
    // so 600 bytes do not fill even the first row of either.
    const std::string data(600, '\x5A');
    pdftest::writePdfObjects(
        file, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> "
               "/Contents 4 0 R >>",
               pdftest::streamObject("q 595 0 0 842 0 0 cm /Im1 Do Q\n"),
               "<< /Type /XObject /Subtype /Image /Width 8000 /Height 8000 " + kind + " /Length " +
                   std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
}

void writeScanPdf(const std::filesystem::path& file)
{
    const std::filesystem::path tiff = std::filesystem::path(file).replace_extension(".tiff");
    // 4960 × 7016 pixels at 600 per inch come to 595.2 × 841.9 pt, which is A4.
    run({"/usr/bin/convert", "-units", "PixelsPerInch", "-density", "600", "-size", "4960x7016", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "120", "-draw",
         "text 400,800 'Invoice 7, scanned at 600 dpi'", "-draw", "rectangle 400,1200 4500,1210", "-monochrome",
         "-compress", "Group4", tiff.string()},
        file.parent_path());
    run({"/usr/bin/img2pdf", tiff.string(), "-o", file.string()}, file.parent_path());
}

} // namespace roadtest
