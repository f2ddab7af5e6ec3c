#include "printer/cups/backend/JobPrinting.h"

#include "printer/cups/backend/DocumentStream.h"

#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/cups/session/SessionHandOff.h"
#include "printer/platform/Library.h"
#include "printer/platform/WideText.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/pdf/PdfPrinting.h"
#include "printer/spoolrun/JobRun.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace vlcups {

namespace {

constexpr const char* DRIVER_FILE = "VLPrnRndDrv.so";
// How long an aborted job's data may take to reach the print processor before the cancel.
constexpr auto CATCH_UP_WAIT = std::chrono::seconds(5);

std::string driverPath()
{
    const auto path = prn::Library::resolve(DRIVER_FILE);
    if (!path)
        throw std::runtime_error(std::string("cannot find the render driver ") + DRIVER_FILE +
                                 " (VL_LIB_DIR is not an absolute folder)");
    return path->string();
}

// How the drawing of the job's pages ended.
struct Drawing {
    enum Outcome { Drawn, Stopped, Failed } outcome = Stopped;
    std::string reason;  // why it failed
};

// The PDF drawn through the render driver into the job's data. The document starts before the
// PDF is read: the job's mailing begins with it, and a PDF that cannot be read ends it as an
// aborted document like any later failure.
Drawing draw(const PrintRequest& request, prn::PrinterHandle& printer, const std::function<bool()>& stop,
             const std::string& name)
{
    try {
        const gdi::LoadedDriver driver(driverPath());
        pdf::PdfPrinting printing(driver, printer, request.deviceMode);
        printing.startDoc(request.title, request.jobId);
        if (request.document.empty())
            throw std::runtime_error("no document reached the backend (a filter before it failed)");
        // Every document of the job, into the one mailing.
        int pages = 0;
        for (std::string& bytes : splitDocuments(request.document)) {
            const pdf::PdfJob document(std::move(bytes), name);
            if (!printing.printPages(document, stop))
                return {};
            pages += document.pageCount();
        }
        printing.endDoc();
        std::fprintf(stderr, "INFO: %s: %d pages drawn\n", name.c_str(), pages);
        return {Drawing::Drawn, {}};
    } catch (const std::exception& e) {
        return {Drawing::Failed, e.what()};
    }
}

// The desktop program shows the mailing in the user's session, when there is one; it is told
// before the capture starts, since the starter waits for the capture's end.
void showInSession(prn::PrinterHandle& printer, std::uint32_t jobId, const std::string& name)
{
    const std::u16string printerName = printer.printer().name();
    const std::string notShown = handOffToSession(::getuid(), jobId, prn::toUtf8(printerName),
                                                  prn::toUtf8(vlprn::PrinterSettings::cfgId(printerName)));
    if (!notShown.empty())
        std::fprintf(stderr, "INFO: %s: the mailing stays in \"new\" without the desktop program: %s\n",
                     name.c_str(), notShown.c_str());
}

// The line for cupsd's log and the backend's exit code.
int report(const Drawing& drawing, const spoolrun::RunResult& result, bool stopped, bool readerGone,
           const std::string& name, std::uint32_t spoolJob)
{
    if (stopped) {
        std::fprintf(stderr, "INFO: %s cancelled while it was %s\n", name.c_str(),
                     drawing.outcome == Drawing::Drawn ? "captured" : "drawn");
        return CUPS_BACKEND_FAILED;
    }
    const bool captureFailed = !result.opened || !result.printed;
    // A drawing that failed because the print processor stopped reading is the processor's failure.
    if (drawing.outcome == Drawing::Failed && !(captureFailed && readerGone)) {
        std::fprintf(stderr, "ERROR: %s\n", drawing.reason.c_str());
        return CUPS_BACKEND_FAILED;
    }
    if (captureFailed) {
        std::fprintf(stderr, "ERROR: %s: the print processor could not %s it (spool job %u, error %u)\n",
                     name.c_str(), result.opened ? "capture" : "open", spoolJob, result.lastError);
        // The printer log, where the print processor and the capture logged why, names the
        // job as its user knows it.
        vlprn::printerLog(u"vellomar backend: %s: the print processor could not %s it (spool job %u, error %u)",
                          prn::toUtf16(name), result.opened ? u"capture" : u"open", spoolJob, result.lastError);
        return CUPS_BACKEND_FAILED;
    }
    if (drawing.outcome != Drawing::Drawn) {
        std::fprintf(stderr, "ERROR: %s: the print processor ended before the job was drawn\n", name.c_str());
        return CUPS_BACKEND_FAILED;
    }
    return CUPS_BACKEND_OK;
}

} // namespace

int printDocument(const PrintRequest& request, prn::PrinterHandle& printer, const std::atomic<bool>& stop)
{
    const std::string name = "job " + std::to_string(request.cupsJobId);
    showInSession(printer, request.jobId, name);
    // The print processor reads the job while it is drawn (the job's data is a pipe), so the
    // mailing is made as the pages come and an unfinished job aborts it.
    spoolrun::JobRun run(printer.printer(), request.jobId);
    Drawing drawing;
    if (run.running()) {
        drawing = draw(request, printer, [&] { return stop || !run.running(); }, name);
        if (drawing.outcome != Drawing::Drawn) {
            // What was drawn reaches the print processor first, so that the cancel aborts the
            // mailing it began instead of overtaking the data that begins it; and the processor
            // ends on the cancel before the data is closed, which it would read as complete.
            printer.waitUntilRead(CATCH_UP_WAIT);
            run.cancel();
            run.finish(&stop);
        }
        printer.endJob();
    }
    const auto result = run.finish(&stop);
    return report(drawing, result, stop, printer.dataReaderGone(), name, request.jobId);
}

} // namespace vlcups
