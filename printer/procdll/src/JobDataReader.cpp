/*
 * Fills a caller's buffer from a job's spool data, looping over short reads, and honours pause and
 * abort through the attached JobControl before the first byte is read.
 */
#include "JobDataReader.h"

#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"

namespace vlprn {

JobDataReader::JobDataReader(std::u16string_view documentName) : data_(prn::JobData::open(documentName))
{
    if (!data_)
        printerLog(u"JobDataReader OpenPrinter failed!");
}

bool JobDataReader::read(void* buffer, std::uint32_t size, std::uint8_t& continueFlag, std::uint32_t* bytesRead)
{
    if (!data_ || (control_ && (control_->isAborted() || !control_->waitIfPaused()))) {
        continueFlag = 0;
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t total = 0;
    while (total < size) {
        std::uint32_t got = 0;
        if (!data_->read(out + total, size - total, got, aborted_)) {
            printerTrace(u" ProcSpoolFile ReadPrinter failed. retRead:%u, dwReadOnThisCall:%u, dwBytes2Read:%u, GLE:%u",
                         0u, got, size - total, prn::getLastError());
            // Bytes that came before the failure still count, so a caller can get a partial count
            // together with a cleared flag.
            total += got;
            continueFlag = 0;
            break;
        }
        // No bytes without a failure is the end of the data; the flag stays set so callers can
        // tell the two apart.
        if (got == 0) {
            printerTrace(u" ProcSpoolFile ReadPrinter finished reading");
            break;
        }
        total += got;
    }
    if (bytesRead)
        *bytesRead = total;
    return total == size;
}

} // namespace vlprn
