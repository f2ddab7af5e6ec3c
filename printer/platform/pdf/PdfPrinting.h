#pragma once
// A PDF printed as one document on a render driver, as a graphics engine prints an
// application's pages: a device made for the job's device mode, DrvStartDoc, each page at its
// own paper size (a page of another size than the one before resets the device first, as an
// application's ResetDC between pages does), DrvEndDoc — aborted when anything failed or a
// stop was asked for. The document can start before the PDF is read, so that a PDF that
// cannot be read ends a begun document as an aborted one.

#include "printer/platform/PrinterHandle.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/pdf/PdfJob.h"

#include <functional>
#include <memory>
#include <string>

namespace pdf {

constexpr int PRINT_DPI = 600;

// The public device mode (220 bytes) of a paper size given in points: the paper's width and
// length in tenths of a millimetre (no paper-size number; a size within a millimetre of A4
// or Letter is that paper's), and the resolution.
std::string paperDeviceMode(double widthPoints, double heightPoints, int dpi = PRINT_DPI);

class PdfPrinting {
public:
    // Opens the device on `printer` with `deviceMode` (the job's). Throws std::runtime_error
    // when the driver refuses the device.
    PdfPrinting(const gdi::LoadedDriver& driver, prn::PrinterHandle& printer, const std::string& deviceMode);
    // A document started and not ended is aborted.
    ~PdfPrinting();
    PdfPrinting(const PdfPrinting&) = delete;
    PdfPrinting& operator=(const PdfPrinting&) = delete;

    // DrvStartDoc: job `jobId`'s document begins, before any page is known. Throws PdfError
    // when the driver refuses it.
    void startDoc(const std::u16string& title, std::uint32_t jobId);
    // Prints every page of `document` into the started document. True when all were drawn;
    // false when `stop` said so (asked before each page), after the document was aborted.
    // Throws PdfError, after aborting the document, when the driver refused anything.
    bool printPages(const PdfJob& document, const std::function<bool()>& stop = {});
    // DrvEndDoc. Throws PdfError when the driver refuses it.
    void endDoc();
    // DrvEndDoc with the abort flag; nothing when no document is started.
    void abortDoc() noexcept;

    // The whole document: startDoc, printPages, endDoc. True when it ended normally.
    bool print(const PdfJob& document, const std::u16string& title, std::uint32_t jobId,
               const std::function<bool()>& stop = {});

private:
    void usePaper(int page, const std::string& deviceMode);

    const gdi::LoadedDriver& driver_;
    prn::PrinterHandle& printer_;
    std::string deviceMode_;
    std::unique_ptr<gdi::DeviceSession> device_;
    bool started_ = false;
};

} // namespace pdf
