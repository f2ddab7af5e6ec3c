#include "printer/platform/pdf/PdfJob.h"

#include "printer/platform/pdf/EngineOutputDev.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <goo/GooString.h>

#include <mutex>

namespace pdf {

namespace {

// Poppler keeps its font and encoding tables in one object per process, made before the
// first document is opened.
void initPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
    });
}

std::string openError(int code)
{
    switch (code) {
    case errOpenFile:
        return "cannot open the file";
    case errBadCatalog:
    case errDamaged:
        return "the PDF is damaged or cut short";
    case errEncrypted:
        return "the PDF is encrypted and needs a password to open";
    default:
        return "not a PDF that can be read (error " + std::to_string(code) + ")";
    }
}

} // namespace

PdfJob::PdfJob(const std::filesystem::path& file)
{
    initPoppler();
    doc_ = std::make_unique<PDFDoc>(std::make_unique<GooString>(file.string()));
    check(file.string());
}

PdfJob::PdfJob(std::string bytes, const std::string& name) : bytes_(std::move(bytes))
{
    initPoppler();
    // The document owns the stream; the stream reads bytes_, which outlives the document.
    doc_ = std::make_unique<PDFDoc>(
        new MemStream(bytes_.data(), 0, static_cast<Goffset>(bytes_.size()), Object(objNull)));
    check(name);
}

void PdfJob::check(const std::string& name) const
{
    if (!doc_->isOk())
        throw PdfError(name + ": " + openError(doc_->getErrorCode()));
    if (doc_->isEncrypted() && !doc_->okToPrint())
        throw PdfError(name + ": the PDF is encrypted and does not allow printing");
    if (doc_->getNumPages() < 1)
        throw PdfError(name + ": the PDF has no pages");
}

PdfJob::~PdfJob() = default;

int PdfJob::pageCount() const
{
    return doc_->getNumPages();
}

// A page turned a quarter (its /Rotate) is drawn turned: its paper is the media box turned too,
// as a viewer shows it.
bool PdfJob::turnedAQuarter(int page) const
{
    return doc_->getPageRotate(page) % 180 != 0;
}

double PdfJob::pageWidth(int page) const
{
    return turnedAQuarter(page) ? doc_->getPageMediaHeight(page) : doc_->getPageMediaWidth(page);
}

double PdfJob::pageHeight(int page) const
{
    return turnedAQuarter(page) ? doc_->getPageMediaWidth(page) : doc_->getPageMediaHeight(page);
}

void PdfJob::renderPage(int page, const gdi::LoadedDriver& driver, gdi::DeviceSession& device, double dpi) const
{
    if (page < 1 || page > pageCount())
        throw PdfError("no page " + std::to_string(page) + " in a document of " + std::to_string(pageCount()));
    if (!device.startPage())
        throw PdfError("the driver refused page " + std::to_string(page) + " (DrvStartPage)");
    EngineOutputDev out(driver, device);
    doc_->displayPage(&out, page, dpi, dpi, 0, true, false, true);
    const bool sent = device.sendPage();
    if (!out.pageOk())
        throw PdfError("the driver refused a drawing of page " + std::to_string(page) + ": " + out.failures().front());
    if (!sent)
        throw PdfError("the driver refused page " + std::to_string(page) + " (DrvSendPage)");
}

} // namespace pdf
