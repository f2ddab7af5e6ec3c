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

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The reasons the capture library gives for failures of this job (its error lines), through a pipe
// whose write end it finds in VL_CAPTURE_FAILURE_FD; the library runs in this process.
class CaptureReasons {
public:
    CaptureReasons()
    {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        ::setenv("VL_CAPTURE_FAILURE_FD", std::to_string(fds_[1]).c_str(), 1);
    }
    ~CaptureReasons()
    {
        ::unsetenv("VL_CAPTURE_FAILURE_FD");
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    CaptureReasons(const CaptureReasons&) = delete;
    CaptureReasons& operator=(const CaptureReasons&) = delete;

    // The first reason given so far (what went wrong first; later errors follow from it);
    // empty when none.
    std::string first()
    {
        char buffer[4096];
        for (ssize_t got; fds_[0] >= 0 && (got = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
            received_.append(buffer, static_cast<std::size_t>(got));
        return received_.substr(0, received_.find('\n'));
    }

private:
    int fds_[2] = {-1, -1};
    std::string received_;
};

// The line for cupsd's log and the backend's exit code.
int report(const Drawing& drawing, const spoolrun::RunResult& result, bool stopped, bool readerGone,
           const std::string& name, std::uint32_t spoolJob, const std::string& captureReason)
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
        // The job's state and the printer log name the job as its user knows it, and why the
        // capture failed when the capture library said so.
        const std::string why = captureReason.empty() ? std::string() : ": " + captureReason;
        std::fprintf(stderr, "ERROR: %s: the print processor could not %s it%s (spool job %u, error %u)\n",
                     name.c_str(), result.opened ? "capture" : "open", why.c_str(), spoolJob, result.lastError);
        vlprn::printerLog(u"vellomar backend: %s: the print processor could not %s it%s (spool job %u, error %u)",
                          prn::toUtf16(name), result.opened ? u"capture" : u"open", prn::toUtf16(why), spoolJob,
                          result.lastError);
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
    CaptureReasons reasons;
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
    return report(drawing, result, stop, printer.dataReaderGone(), name, request.jobId, reasons.first());
}

} // namespace vlcups
