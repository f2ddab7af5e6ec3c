/*
 * Walks a job's spool stream record by record and hands out the page bodies. init consumes the
 * header and must come first, as it sets the reader; get1Page then skips other records until a
 * page arrives. Both read bodies through readInto into one buffer, which is reused and so
 * overwritten by the next record.
 */
#include "Parser.h"

#include "printer/common/PrinterLog.h"
#include "printer/common/SpoolStream.h"
#include "printer/platform/LastError.h"

#include "platform/emf/ByteView.h"
#include "platform/failurereason/FailureReason.h"

#include <algorithm>
#include <string>

namespace vlprn {

namespace {

// Bytes a buffer grows by at most before they arrive: a record head claiming a huge size
// costs memory only as its bytes really come.
constexpr std::uint32_t GROWTH_STEP = 16u * 1024 * 1024;

} // namespace

// Fills the buffer from its start and never shrinks it. A body of 20 MiB is read as 16 MiB and
// then 4 MiB; a failed step fails the whole body.
bool Parser::readInto(std::uint32_t size)
{
    std::uint32_t done = 0;
    while (done < size) {
        const std::uint32_t step = std::min(size - done, GROWTH_STEP);
        if (buffer_.size() < done + step)
            buffer_.resize(done + step);
        std::uint32_t got = 0;
        if (!reader_->read(buffer_.data() + done, step, continue_, &got))
            return false;
        done += step;
    }
    return true;
}

void Parser::reportTooLarge() const
{
    // The page was announced but not yet counted, hence pagesRead_ + 1 in the message.
    const bool page = type_ == spool::PAGE_RECORD_TYPE;
    const std::string what = page ? "page " + std::to_string(pagesRead_ + 1) : std::string("a record of the job");
    platform::reportFailureReason(what + " is too large: " + std::to_string(recordSize_) + " bytes, more than the "
                                  + std::to_string(spool::MAX_RECORD_SIZE) + (page ? " a page" : " a record")
                                  + " may take");
}

bool Parser::init(JobDataReader& reader)
{
    reader_ = &reader;
    continue_ = 1;
    std::uint8_t head[spool::HEAD_SIZE];
    if (!reader.read(head, sizeof head, continue_, nullptr)) {
        printerTrace(u"Parser::init read header's header failure ");
        // Makes the next get1Page return null at once, without reading; that call sets the flag
        // back to 1, so an empty job looks like a normal end.
        continue_ = 0;
        return true;
    }
    const std::uint32_t size = emf::ByteView(head, sizeof head).u32(4);
    // The header's size includes its own 8-byte head, unlike the sizes get1Page reads. Testing for
    // a smaller value first keeps the unsigned subtraction from wrapping.
    if (size < spool::HEAD_SIZE || size - spool::HEAD_SIZE > spool::MAX_RECORD_SIZE
        || !readInto(size - spool::HEAD_SIZE)) {
        printerLog(u"ProcSpoolFile read header failure ");
        return false;
    }
    continue_ = 1;
    return true;
}

const std::uint8_t* Parser::get1Page(std::uint32_t& size)
{
    if (!continue_) {
        continue_ = 1;
        return nullptr;
    }
    size = 0;
    while (continue_) {
        std::uint8_t head[spool::HEAD_SIZE];
        if (!reader_->read(head, sizeof head, continue_, nullptr))
            return nullptr;
        emf::ByteView view(head, sizeof head);
        type_ = view.u32(0);
        recordSize_ = view.u32(4);
        printerTrace(u" ProcSpoolFile read head of type:%x, size:%u", type_, recordSize_);
        if (recordSize_ == 0)
            return nullptr;
        if (recordSize_ > spool::MAX_RECORD_SIZE)
            reportTooLarge();
        if (recordSize_ > spool::MAX_RECORD_SIZE || !readInto(recordSize_)) {
            printerLog(u"Parser::get1Page read page failure. BytesToRead:%u (GLE:%u)", recordSize_, prn::getLastError());
            // A cleared flag marks a failure. The null returns for a missing head or a size of 0
            // do not clear it here.
            continue_ = 0;
            return nullptr;
        }
        if (type_ == spool::PAGE_RECORD_TYPE) {
            ++pagesRead_;
            size = recordSize_;
            return buffer_.data();
        }
    }
    return nullptr;
}

} // namespace vlprn
