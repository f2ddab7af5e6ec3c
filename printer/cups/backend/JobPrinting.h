#pragma once
// The job's own work, done as its user: the PDF drawn through the render driver into the
// job's data (the spool road) while its printer's print processor reads that data and captures
// it into the user's database as a mailing (printing while spooling).

#include "printer/platform/PrinterHandle.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vlcups {

// What cupsd reads from a backend's exit code.
enum BackendStatus : int { CUPS_BACKEND_OK = 0, CUPS_BACKEND_FAILED = 1 };

struct PrintRequest {
    std::string document;    // the PDF of each document of the job, one after the other
    std::u16string title;    // the job's document name
    std::string deviceMode;  // the job's device mode
    std::uint32_t jobId = 0; // the job `printer` is bound to
    unsigned cupsJobId = 0;  // cupsd's id of the job, which its user and its logs know it by
};

// Prints the request on `printer` (bound to a job whose data is a pipe) and says how it ended,
// with a line for cupsd's log on stderr when it did not print. A document that cannot be
// drawn to its end, or `stop` (cupsd's SIGTERM), aborts the document and cancels the job in
// the print processor, which aborts the mailing it began.
int printDocument(const PrintRequest& request, prn::PrinterHandle& printer, const std::atomic<bool>& stop);

} // namespace vlcups
