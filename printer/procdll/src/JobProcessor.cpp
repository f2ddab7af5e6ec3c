/*
 * Carries out one print job, page by page for captured EMF data or in fixed chunks for raw data.
 * JobProcessor::create picks the kind from the printer's settings and rejects a printer that
 * cannot be opened or is badly configured. For each attempt init() ties the reader to the sender
 * and to control_, process() moves the data across, and wantRestart() decides after a failure
 * whether to try again. control_ is shared with the thread that delivers the spooler's commands,
 * which is how a waiting or reading job is paused, resumed or stopped.
 */
#include "JobProcessor.h"

#include "printer/common/PrinterCheck.h"
#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/platform/LastError.h"

#include <array>

namespace vlprn {

namespace {

// Shown in the queue while a failed raw job waits. A Restart given during that wait only aborts,
// because wantRestart() then looks at the aborted state alone.
constexpr std::u16string_view ERROR_STATUS_TEXT =
    u"CHECK LOG! and \"Resume\" to retry current document, \"Restart\" should not be used!";

std::optional<prn::Printer> getPrinterHandle(std::u16string_view printerName)
{
    auto printer = prn::Printer::open(printerName);
    if (!printer) {
        printerLog(u"JobProcessor::getPrinterHandle OpenPrinter failed GLE:%u!", prn::getLastError());
        // Replaces the error that opening left, so it has to come after the log line that reports
        // it.
        prn::setLastError(prn::ERROR_INVALID_PARAMETER);
    }
    return printer;
}

} // namespace

// printerRef_ points into this object's own printer_, so printer_ must be initialised first and
// the object must stay where it was built.
JobProcessor::JobProcessor(std::optional<prn::Printer> printer)
    : printer_(std::move(printer)), printerRef_(printer_ ? &*printer_ : nullptr)
{
}

std::unique_ptr<JobProcessor> JobProcessor::create(std::u16string_view printerName, const OpenData& openData)
{
    // A printer that did not open is not refused at once: it falls through to a raw processor
    // without a printer, and the check at the end rejects both cases in one place. The
    // constructors must therefore accept an empty printer.
    auto printer = getPrinterHandle(printerName);
    std::unique_ptr<JobProcessor> processor;
    PrnHandleOrName probe(printer ? &*printer : nullptr);
    if (printer && PrinterSettings::capturesEmf(probe)) {
        processor = std::make_unique<EmfJobProcessor>(std::move(printer), openData);
    } else {
        if (printer) {
            // The spooler's full-access reopen: the folder layer has one kind of handle, so
            // a fresh open stands for it.
            if (auto reopened = prn::Printer::open(printerName))
                printer = std::move(reopened);
            else
                printerLog(u"JobProcessor::reopenPrinterHandle OpenPrinter failed GLE:%u!", prn::getLastError());
        }
        processor = std::make_unique<RawJobProcessor>(std::move(printer), openData);
    }
    std::u16string message = u"JobProcessor::checkPrinterHandleValid - invalid config!";
    if (!processor->printer_
        || VL_PrnCfgLib::VLcheckPrinterConfig(false, message, processor->printerRef_) != VL_PrnCfgLib::CHECK_OK) {
        printerLog(u"OpenPrintProcessor arg check failed with %s!", message);
        prn::setLastError(prn::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return processor;
}

// Pauses the job and shows the error in the queue. When the job cannot be read or updated it
// aborts instead, since nobody would see a reason to resume and the wait in wantRestart() would
// not end.
void JobProcessor::setJobInErrorState(std::uint32_t jobId)
{
    auto job = printer_ ? printer_->job(jobId) : std::nullopt;
    if (!job) {
        printerLog(u"setJobInErrorState GetJob failed for jobId:%u, GLE:%u", jobId, prn::getLastError());
        control_.abort();
        return;
    }
    printerTrace(u"setJobInErrorState id:%d, Status was:%u, pStatus is:%s", jobId, job->status,
                 job->statusText.value_or(u""));
    job->status = prn::JOB_STATUS_PAUSED | prn::JOB_STATUS_ERROR;
    job->statusText = std::u16string(ERROR_STATUS_TEXT);
    // Paused before the queue shows the error: a Resume the user gives as soon as it shows
    // must find the job paused, or it would be lost and the job wait for ever.
    control_.pause();
    if (!printer_->setJob(jobId, &*job, 0)) {
        printerLog(u"setJobInErrorState SetJob failed for jobId:%u, GLE:%u", jobId, prn::getLastError());
        control_.abort();
    }
}

void JobProcessor::clearJobErrorState(std::uint32_t jobId)
{
    auto job = printer_ ? printer_->job(jobId) : std::nullopt;
    if (!job) {
        printerLog(u"clearJobErrorState GetJob failed for jobId:%u, GLE:%u", jobId, prn::getLastError());
        return;
    }
    printerTrace(u"clearJobErrorState id:%d, Status was:%u, pStatus is:%s", jobId, job->status,
                 job->statusText.value_or(u""));
    job->statusText.reset();
    // Only the error bit goes; the job was read again after the wait, so other status bits stay as
    // they are now.
    job->status &= ~prn::JOB_STATUS_ERROR;
    if (!printer_->setJob(jobId, &*job, 0))
        printerLog(u"clearJobErrorState SetJob failed for jobId:%u, GLE:%u", jobId, prn::getLastError());
}

EmfJobProcessor::EmfJobProcessor(std::optional<prn::Printer> printer, const OpenData& openData)
    : JobProcessor(std::move(printer)), sender_(printerRef_, openData)
{
}

bool EmfJobProcessor::init(JobDataReader& reader)
{
    reader_ = &reader;
    if (!sender_.init(reader))
        return false;
    // Attached before the parser starts, so that its first reads already obey pause and abort.
    reader.setJobControl(&control_);
    if (!reader.hasData())
        return false;
    return parser_.init(reader);
}

bool EmfJobProcessor::process()
{
    bool ok = true;
    for (;;) {
        std::uint32_t size = 0;
        const std::uint8_t* page = parser_.get1Page(size);
        if (!page) {
            // No page means either the end of the data or a failed read; the parser's flag tells
            // which.
            ok = parser_.continueFlag() != 0;
            break;
        }
        if (!sender_.sendPage(page, size)) {
            ok = false;
            break;
        }
    }
    return sender_.finalize(ok);
}

bool EmfJobProcessor::wantRestart() { return control_.takeRestart(); }

RawJobProcessor::RawJobProcessor(std::optional<prn::Printer> printer, const OpenData& openData)
    : JobProcessor(std::move(printer)), sender_(printerRef_, openData.documentName, openData.jobId)
{
}

bool RawJobProcessor::init(JobDataReader& reader)
{
    reader_ = &reader;
    if (!sender_.init(reader))
        return false;
    reader.setJobControl(&control_);
    return reader.hasData();
}

bool RawJobProcessor::process()
{
    std::array<std::uint8_t, CHUNK_BYTES> buffer;
    std::uint8_t ok = 1;
    while (ok) {
        std::uint32_t got = 0;
        const bool full = reader_->read(buffer.data(), CHUNK_BYTES, ok, &got);
        // A short last chunk is still sent, then the loop ends. If the data is an exact multiple
        // of CHUNK_BYTES, one more read returns 0 bytes and an empty chunk goes out. After a
        // failed read the partial chunk is dropped.
        if (ok)
            ok = sender_.sendPage(buffer.data(), got);
        if (!full)
            break;
    }
    return sender_.finalize(ok != 0);
}

bool RawJobProcessor::wantRestart()
{
    const std::uint32_t jobId = sender_.getJobId();
    if (jobId == 0)
        return false;
    // Asked before isAborted(), because a Restart also sets the aborted bit; takeRestart() clears
    // it, while the other order would take every Restart for a cancel.
    if (control_.takeRestart())
        return true;
    // A job cancelled while it ran has nobody left to resume it.
    if (control_.isAborted())
        return false;
    setJobInErrorState(jobId);
    control_.waitIfPaused();
    if (control_.isAborted())
        return false;
    clearJobErrorState(jobId);
    return true;
}

} // namespace vlprn
