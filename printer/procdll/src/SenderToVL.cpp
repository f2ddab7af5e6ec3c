/*
 * Sends a captured job's pages through a compression session to the capture library. init opens a
 * spooler document, the first sendPage sets up the capture side, and finalize closes both. A job
 * without pages therefore never starts a capture.
 */
#include "SenderToVL.h"

#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"

namespace vlprn {

SenderToVL::SenderToVL(PrnHandleOrName& printer, const OpenData& openData, CompressOptions compressOptions)
    : printer_(printer),
      jobId_(openData.jobId),
      openData_(openData),
      compressOptions_(compressOptions)
{
    printerTrace(u"SenderToVL::SenderToVL job id:%d, docName:\"%s\", outFile:\"%s\", dataType:\"%s\", printer:\"%s\", "
                 u"params:\"%s\".",
                 openData.jobId, openData.documentName, openData.outputFile, openData.datatype, openData.printerName,
                 openData.parameters);
}

bool SenderToVL::init(JobDataReader&)
{
    printerTrace(u"SenderToVL::init begin.");
    // Replaces the object of an earlier attempt. The device mode pointer leads into this sender's
    // own copy of the open data.
    sendToVLDB_.emplace(printer_, jobId_, openData_.documentName,
                        openData_.deviceMode ? &*openData_.deviceMode : nullptr);
    prn::Printer* printer = printer_.getHandle();
    if (!printer || !printer->startDoc(sendToVLDB_->docName().value_or(std::u16string()), u"RAW")) {
        printerLog(u"SenderToVL::init failed. GLE:%d", prn::getLastError());
        return false;
    }
    printerTrace(u"SenderToVL::init StartDocPrinter OK.");
    return true;
}

bool SenderToVL::sendPage(const void* data, std::uint32_t size)
{
    if (!started_) {
        // Set before the steps that may fail, so finalize still cleans up after a capture that
        // could not be started.
        started_ = true;
        session_ = std::make_unique<CVLCompressSess>(compressOptions_);
        if (!sendToVLDB_ || !sendToVLDB_->init())
            return false;
    }
    const CompressedPage page = session_->compressPage(static_cast<const std::uint8_t*>(data), size);
    if (page.data)
        return sendToVLDB_->sendPage(page.data, static_cast<std::uint32_t>(page.size));
    // No data with size -1 means the record was accepted but gives no page to send; other sizes
    // without data are failures.
    if (page.size == -1)
        return true;
    printerLog(u"SenderToVL::sendPage compressPage failed.");
    return false;
}

bool SenderToVL::finalize(bool ok)
{
    if (prn::Printer* printer = printer_.getHandle())
        printer->endDoc();
    if (!started_)
        return ok;
    started_ = false;
    if (sendToVLDB_)
        sendToVLDB_->finalize(ok, true, session_ ? session_->pdwzReferencedPages() : nullptr);
    // Must follow the capture's finalize, which is given the referenced pages through this
    // session.
    session_.reset();
    return ok;
}

} // namespace vlprn
