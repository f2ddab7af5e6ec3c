#pragma once
// A PDF print job as the graphics engine plays it on a printer driver: the document opened
// with poppler, and each page drawn between DrvStartPage and DrvSendPage at the device's
// resolution.

#include "printer/platform/engine/LoadedDriver.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

class PDFDoc;

namespace pdf {

// A document that cannot be printed: not a PDF, cut short, encrypted, or a page the
// driver refused. The text says which and why.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PdfJob {
public:
    // Throws PdfError when the file is not a PDF that can be read and printed.
    explicit PdfJob(const std::filesystem::path& file);
    // The same for a document held in memory; `name` stands for it in error texts.
    PdfJob(std::string bytes, const std::string& name);
    ~PdfJob();
    PdfJob(const PdfJob&) = delete;
    PdfJob& operator=(const PdfJob&) = delete;

    int pageCount() const;
    // Paper size of a page (1-based) in points, as the page's media box gives it, turned with
    // the page when its /Rotate turns it a quarter.
    double pageWidth(int page) const;
    double pageHeight(int page) const;

    // Draws one page (1-based) on the device: DrvStartPage, the page's drawing calls,
    // DrvSendPage. Throws PdfError when the driver refused a call.
    void renderPage(int page, const gdi::LoadedDriver& driver, gdi::DeviceSession& device, double dpi) const;

private:
    void check(const std::string& name) const;
    bool turnedAQuarter(int page) const;

    // The bytes of a document held in memory: poppler reads them in place.
    std::string bytes_;
    std::unique_ptr<PDFDoc> doc_;
};

} // namespace pdf
