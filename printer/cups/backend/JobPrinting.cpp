#include "printer/cups/backend/JobPrinting.h"

#include "printer/common/PrinterSettings.h"
#include "printer/cups/session/SessionHandOff.h"
#include "printer/platform/Library.h"
#include "printer/platform/WideText.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/pdf/PdfPrinting.h"
#include "printer/spoolrun/JobRunner.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vlcups {

namespace {

constexpr const char* DRIVER_FILE = "VLPrnRndDrv.so";

std::string driverPath()
{
    const auto path = prn::Library::resolve(DRIVER_FILE);
    if (!path)
        throw std::runtime_error(std::string("cannot find the render driver ") + DRIVER_FILE +
                                 " (VL_LIB_DIR is not an absolute folder)");
    return path->string();
}

} // namespace

int printDocument(const PrintRequest& request, prn::PrinterHandle& printer, const std::atomic<bool>& stop)
{
    const std::string name = "job " + std::to_string(request.jobId);
    try {
        const pdf::PdfJob document(request.document, name);
        const gdi::LoadedDriver driver(driverPath());
        pdf::PdfPrinting printing(driver, printer, request.deviceMode);
        if (!printing.print(document, request.title, request.jobId, &stop)) {
            std::fprintf(stderr, "INFO: %s stopped while its pages were drawn\n", name.c_str());
            return CUPS_BACKEND_FAILED;
        }
        std::fprintf(stderr, "INFO: %s: %d pages drawn\n", name.c_str(), document.pageCount());
    } catch (const pdf::PdfError& e) {
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return CUPS_BACKEND_FAILED;
    }

    // The desktop program shows the mailing in the user's session, when there is one.
    const std::u16string printerName = printer.printer().name();
    const std::string notShown = handOffToSession(::getuid(), request.jobId, prn::toUtf8(printerName),
                                                  prn::toUtf8(vlprn::PrinterSettings::cfgId(printerName)));
    if (!notShown.empty())
        std::fprintf(stderr, "INFO: %s: the mailing stays in \"new\" without the desktop program: %s\n",
                     name.c_str(), notShown.c_str());

    spoolrun::RunOptions options;
    options.stop = &stop;
    const auto result = spoolrun::runJob(printer.printer(), request.jobId, options);
    if (stop) {
        std::fprintf(stderr, "INFO: %s cancelled while it was captured\n", name.c_str());
        return CUPS_BACKEND_FAILED;
    }
    if (!result.opened || !result.printed) {
        std::fprintf(stderr, "ERROR: %s: the print processor could not %s it (error %u)\n", name.c_str(),
                     result.opened ? "capture" : "open", result.lastError);
        return CUPS_BACKEND_FAILED;
    }
    return CUPS_BACKEND_OK;
}

} // namespace vlcups
