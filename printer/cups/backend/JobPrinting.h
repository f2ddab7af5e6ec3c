#pragma once
// The job's own work, done as its user: the PDF drawn through the render driver into the
// job's data (the spool road), then the job run through its printer's print processor, which
// captures it into the user's database as a mailing.

#include "printer/platform/PrinterHandle.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vlcups {

// What cupsd reads from a backend's exit code.
enum BackendStatus : int { CUPS_BACKEND_OK = 0, CUPS_BACKEND_FAILED = 1 };

struct PrintRequest {
    std::string document;    // the PDF's bytes
    std::u16string title;    // the job's document name
    std::string deviceMode;  // the job's device mode
    std::uint32_t jobId = 0; // the job `printer` is bound to
};

// Prints the request on `printer` and says how it ended, with a line for cupsd's log on
// stderr when it did not print. `stop` (cupsd's SIGTERM) aborts the document between pages,
// or cancels the job in the print processor.
int printDocument(const PrintRequest& request, prn::PrinterHandle& printer, const std::atomic<bool>& stop);

} // namespace vlcups
