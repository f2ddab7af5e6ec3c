/*
 * Plays a PDF through a printer driver as one document, on a device whose mode names the current
 * page's paper. Each page size becomes a device-mode string that is compared byte for byte with
 * the current device's, and a difference swaps the device in mid-document before the page is
 * drawn. A flag, set once the driver accepts the start and cleared before the document is ended or
 * aborted, lets several places ask for the abort without sending it twice. Callers go through
 * startDoc, printPages and endDoc in that order.
 */
#include "printer/platform/pdf/PdfPrinting.h"

#include "printer/platform/DeviceMode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pdf {

namespace {

using Layout = prn::DeviceModeLayout;
constexpr std::uint16_t SPEC_VERSION = 0x0401, DRIVER_VERSION = 0x0500;
constexpr std::uint32_t DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8, DM_PRINTQUALITY = 0x400, DM_YRESOLUTION = 0x2000;
constexpr double TENTHS_MM_PER_POINT = 254.0 / 72.0;

void put16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Low half first, so the four bytes lie in little-endian order whatever the host's own order.
void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// A paper side in tenths of a millimetre, within what the device mode's 16-bit field holds.
std::uint16_t tenthsOfMm(double points)
{
    // Clamped before narrowing, so an oversized side cannot wrap round: 595 points give 2099,
    // 10000 points would give 35278 and are held at 32767, and zero becomes 1.
    const auto tenths = static_cast<double>(std::lround(points * TENTHS_MM_PER_POINT));
    return static_cast<std::uint16_t>(std::clamp(tenths, 1.0, 32767.0));
}

// Writers that keep page sizes in whole points (595 × 842 for A4) miss the standard paper by
// a fraction of a millimetre: a page within a millimetre of A4 or Letter, either way round, is
// printed on that paper.
struct Paper {
    std::uint16_t width;
    std::uint16_t length;
};
constexpr Paper STANDARD_PAPERS[] = {{2100, 2970}, {2159, 2794}};
// In tenths of a millimetre. A4 and Letter differ by 59 in width, so no page can match both.
constexpr int PAPER_TOLERANCE = 10;

Paper nearestPaper(Paper page)
{
    const auto near = [](std::uint16_t a, std::uint16_t b) { return std::abs(a - b) <= PAPER_TOLERANCE; };
    for (const Paper& paper : STANDARD_PAPERS) {
        if (near(page.width, paper.width) && near(page.length, paper.length))
            return paper;
        // A page lying on its side keeps its orientation: 842 × 595 points arrive as 2970 × 2099
        // and leave as 2970 × 2100.
        if (near(page.width, paper.length) && near(page.length, paper.width))
            return {paper.length, paper.width};
    }
    return page;
}

} // namespace

std::string paperDeviceMode(double widthPoints, double heightPoints, int dpi)
{
    // Zero-filled, so fields not set below are the same in each mode and equal papers give equal
    // strings, which usePaper relies on.
    std::string mode(prn::DeviceModeLayout::PUBLIC_SIZE, '\0');
    put16(mode, Layout::SPEC_VERSION_OFFSET, SPEC_VERSION);
    put16(mode, Layout::DRIVER_VERSION_OFFSET, DRIVER_VERSION);
    put16(mode, Layout::SIZE_OFFSET, static_cast<std::uint16_t>(Layout::PUBLIC_SIZE));
    put32(mode, Layout::FIELDS_OFFSET, DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PRINTQUALITY | DM_YRESOLUTION);
    put16(mode, Layout::PAPER_SIZE_OFFSET, 0);
    const Paper paper = nearestPaper({tenthsOfMm(widthPoints), tenthsOfMm(heightPoints)});
    put16(mode, Layout::PAPER_LENGTH_OFFSET, paper.length);
    put16(mode, Layout::PAPER_WIDTH_OFFSET, paper.width);
    put16(mode, Layout::PRINT_QUALITY_OFFSET, static_cast<std::uint16_t>(dpi));
    put16(mode, Layout::Y_RESOLUTION_OFFSET, static_cast<std::uint16_t>(dpi));
    return mode;
}

// The driver and printer are held by reference and must outlive this object.
PdfPrinting::PdfPrinting(const gdi::LoadedDriver& driver, prn::PrinterHandle& printer, const std::string& deviceMode)
    : driver_(driver), printer_(printer), deviceMode_(deviceMode),
      device_(std::make_unique<gdi::DeviceSession>(driver, deviceMode, &printer))
{
}

PdfPrinting::~PdfPrinting()
{
    abortDoc();
}

void PdfPrinting::startDoc(const std::u16string& title, std::uint32_t jobId)
{
    if (!device_->startDoc(&title, jobId))
        throw PdfError("the driver refused the document (DrvStartDoc)");
    // Set only after the driver accepted, so a refused start leaves nothing to abort.
    started_ = true;
}

bool PdfPrinting::printPages(const PdfJob& document, const std::function<bool()>& stop)
{
    try {
        for (int page = 1; page <= document.pageCount(); ++page) {
            // Asked between pages only: a stop that comes while the last page is drawn goes
            // unnoticed and the document counts as complete.
            if (stop && stop()) {
                abortDoc();
                return false;
            }
            usePaper(page, paperDeviceMode(document.pageWidth(page), document.pageHeight(page)));
            document.renderPage(page, driver_, *device_, PRINT_DPI);
        }
    } catch (...) {
        // Catches exceptions of every type, those thrown by `stop` included, so the document is
        // aborted before the caller sees the error.
        abortDoc();
        throw;
    }
    return true;
}

void PdfPrinting::endDoc()
{
    // Cleared before the call: if the driver refuses the end, the destructor does not send an
    // abort after it.
    started_ = false;
    if (!device_->endDoc(0))
        throw PdfError("the driver refused the end of the document (DrvEndDoc)");
}

void PdfPrinting::abortDoc() noexcept
{
    if (std::exchange(started_, false))
        device_->endDoc(ED_ABORTDOC);
}

bool PdfPrinting::print(const PdfJob& document, const std::u16string& title, std::uint32_t jobId,
                        const std::function<bool()>& stop)
{
    startDoc(title, jobId);
    if (!printPages(document, stop))
        return false;
    endDoc();
    return true;
}

// A page of another paper than the device's moves the document to a new device made for it.
void PdfPrinting::usePaper(int page, const std::string& deviceMode)
{
    if (deviceMode == deviceMode_)
        return;
    const std::string which = "the paper of page " + std::to_string(page);
    std::unique_ptr<gdi::DeviceSession> next;
    try {
        // The new device is made while the old one still exists, because DrvResetPDEV takes both
        // to carry the document over.
        next = std::make_unique<gdi::DeviceSession>(driver_, deviceMode, &printer_);
    } catch (const std::runtime_error& e) {
        throw PdfError("the driver refused " + which + " (" + e.what() + ")");
    }
    if (!driver_.fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(device_->pdev(), next->pdev()))
        throw PdfError("the driver refused " + which + " (DrvResetPDEV)");
    if (!next->enableSurfaceAgain())
        throw PdfError("the driver refused the surface for " + which);
    // Replaced only once every step has succeeded; this releases the old device, and the
    // remembered mode changes with it.
    device_ = std::move(next);
    deviceMode_ = deviceMode;
}

} // namespace pdf
