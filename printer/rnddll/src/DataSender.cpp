/*
 * Compresses the pages of a document and delivers them by the route that init picks: through
 * SendToVLDB, or as records written to the printer handle. The written stream is a header record,
 * the pass-through marker, one record for each page and a closing record of referenced pages; all
 * but the header are preceded by type and size. Calls go init, sendPage for each page, then
 * finalize, and one compression session spans the whole document.
 */
#include "DataSender.h"

#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/common/SpoolStream.h"
#include "printer/platform/LastError.h"

#include "platform/emf/CustomComment.h"

namespace rnd {

using vlprn::printerLog;
using vlprn::printerTrace;

namespace {

// The pass-through marker the print processor takes for "these pages are compressed
// already", built once per process.
const std::string& passThroughMarker()
{
    static const std::string marker = emf::writeCustomComment(emf::CommentKind::PassThrough, 0, 0);
    return marker;
}

// The size counts the payload alone: a page of 1000 compressed bytes gets a head that says 1000,
// not 1008.
std::string head(std::uint32_t type, std::uint32_t size)
{
    std::string out;
    vlprn::spool::putU32(out, type);
    vlprn::spool::putU32(out, size);
    return out;
}

} // namespace

bool DataSender::write(const void* data, std::size_t size)
{
    // spool_ is set only on the spool route, so nothing can be written before init or while
    // sending directly. Larger sizes are refused because the length is passed on in 32 bits.
    if (!spool_ || size > UINT32_MAX)
        return false;
    std::uint32_t written = 0;
    // A short write counts as a failure even when the call itself succeeds.
    return spool_->write(data, static_cast<std::uint32_t>(size), written) && written == size;
}

bool DataSender::goesDirectly()
{
    // Without a printer handle init falls through to the spool route, where the first write fails
    // and init returns false.
    if (!printer_)
        return false;
    vlprn::PrnHandleOrName holder(&printer_->printer());
    // All three must hold for the direct route: no setting that forces the print processor, a
    // direct local printer, and a process that is not a 32-bit host.
    return !vlprn::PrinterSettings::alwaysSendByPrnProc(holder) && holder.isDirectAndLocal() &&
           !vlprn::runsAs32BitHost();
}

bool DataSender::init(const std::u16string& docName, std::uint32_t jobId)
{
    session_ = std::make_unique<vlprn::CVLCompressSess>();
    // What the previous document left is dropped first, and direct_ before directPrinter_, from
    // which it was constructed. The declaration order gives the same sequence on destruction.
    direct_.reset();
    directPrinter_.reset();
    spool_ = nullptr;

    if (goesDirectly()) {
        printerTrace(u"DataSender::init directly sending \"%s\" data", docName);
        directPrinter_ = std::make_unique<vlprn::PrnHandleOrName>(&printer_->printer());
        direct_ = std::make_unique<vlprn::SendToVLDB>(*directPrinter_, jobId, docName, deviceMode_);
        return direct_->init();
    }

    printerTrace(u"DataSender::init sending \"%s\" data through processor", docName);
    spool_ = printer_;
    const std::string header = vlprn::spool::headerRecord();
    if (!write(header.data(), header.size())) {
        printerLog(u"DataSender::init ::WritePrinter failed. docName:%s, GLE:%d", docName, prn::getLastError());
        return false;
    }
    const std::string& marker = passThroughMarker();
    // The marker is framed like a page and must come ahead of the first one, because it tells the
    // reader how to take the records that follow.
    const std::string markerHead = head(vlprn::spool::PAGE_RECORD_TYPE, static_cast<std::uint32_t>(marker.size()));
    if (!write(markerHead.data(), markerHead.size())) {
        printerLog(u"DataSender::init ::WritePrinter 1 failed. GLE:%d", prn::getLastError());
        return false;
    }
    if (!write(marker.data(), marker.size())) {
        printerLog(u"DataSender::init ::WritePrinter 2 failed. GLE:%d", prn::getLastError());
        return false;
    }
    return true;
}

bool DataSender::sendPage(emf::ByteView page)
{
    if (!session_) {
        printerLog(u"DataSender::sendPage compressPage failed.");
        return false;
    }
    const vlprn::CompressedPage compressed = session_->compressPage(page.data(), page.size());
    // The size is signed, so it is checked before the cast below, which would turn a negative
    // value into a huge length.
    if (!compressed.data || compressed.size <= 0) {
        printerLog(u"DataSender::sendPage compressPage failed.");
        return false;
    }
    const auto size = static_cast<std::size_t>(compressed.size);
    if (direct_)
        return size <= UINT32_MAX && direct_->sendPage(compressed.data, static_cast<std::uint32_t>(size));
    if (size > UINT32_MAX)
        return false;
    const std::string pageHead = head(vlprn::spool::PAGE_RECORD_TYPE, static_cast<std::uint32_t>(size));
    if (!write(pageHead.data(), pageHead.size())) {
        printerLog(u"DataSender::sendPage ::WritePrinter 1 failed. GLE:%d", prn::getLastError());
        return false;
    }
    if (!write(compressed.data, size)) {
        printerLog(u"DataSender::sendPage ::WritePrinter 2 failed. GLE:%d", prn::getLastError());
        return false;
    }
    return true;
}

// On the spool route the closing record is written even when `ok` is false, and a failed write can
// only turn the result to false. The direct route passes `ok` on and returns the answer it gets.
bool DataSender::finalize(bool ok)
{
    bool result = ok;
    if (direct_) {
        result = direct_->finalize(ok, false, session_ ? session_->pdwzReferencedPages() : nullptr);
    } else if (session_) {
        const emf::ByteView record = session_->referencedPagesMarker();
        const std::string recordHead = head(vlprn::spool::PAGE_RECORD_TYPE, static_cast<std::uint32_t>(record.size()));
        if (!write(recordHead.data(), recordHead.size())) {
            printerLog(u"DataSender::finalize ::WritePrinter 1 failed. GLE:%d", prn::getLastError());
            result = false;
        } else if (!write(record.data(), record.size())) {
            printerLog(u"DataSender::finalize ::WritePrinter 2 failed. GLE:%d", prn::getLastError());
            result = false;
        }
        // With the session gone, sendPage fails until the next init.
        session_.reset();
    }
    printerTrace(result ? u"DataSender::finalize succeeded" : u"DataSender::finalize failed");
    return result;
}

} // namespace rnd
