/*
 * Writes a raw job's bytes into a newly created file and settles the file's fate at the end. init
 * picks a name and opens the file, sendPage appends to it, and finalize either keeps it and
 * deletes the queue job or removes it through discard. The descriptor and fileName_ carry the
 * state: a name is held from a successful init until discard or the next init.
 */
#include "SenderToFile.h"

#include "OutputFileName.h"

#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/platform/LastError.h"
#include "printer/platform/WideText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vlprn {

namespace {

// Owner may read and write, group may read, others get nothing; the process's umask can narrow
// this further.
constexpr mode_t OUTPUT_FILE_MODE = 0640;

} // namespace

// The printer is held by reference and must outlive the sender.
SenderToFile::SenderToFile(PrnHandleOrName& printer, std::u16string documentName, std::uint32_t jobId)
    : printer_(printer), documentName_(std::move(documentName)), jobId_(jobId)
{
}

// Closes the file but does not delete it; removing a failed attempt's output takes finalize(false)
// or discard.
SenderToFile::~SenderToFile()
{
    closeFile();
    printerTrace(u"~SenderToFile (%s)", documentName_);
}

// Resetting the descriptor makes repeated calls harmless, which init, finalize, discard and the
// destructor rely on.
void SenderToFile::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Reports failure by leaving fileName_ empty, which init tests.
void SenderToFile::createFilename()
{
    fileName_.clear();
    const std::u16string nameTemplate = PrinterSettings::outFileTemplate(printer_);
    const std::u16string folder = PrinterSettings::outFileFolder(printer_);
    // Checked before the counter is taken, so a printer without a template or folder uses up no
    // number.
    if (nameTemplate.empty() || folder.empty()) {
        printerLog(u"SenderToFile::init createFilename(%s) failed with GLE:%u, templ:%s, folder:%s", documentName_,
                   prn::getLastError(), nameTemplate, folder);
        return;
    }
    // Each attempt takes a number, whether or not its file is then made.
    const std::uint32_t counter = PrinterSettings::takeOutTemplateIndex(printer_);
    if (auto path = outputFilePath(folder, nameTemplate, documentName_, counter))
        fileName_ = *path;
    else
        printerLog(u"SenderToFile::init createFilename(%s) failed with GLE:%u, templ:%s, folder:%s", documentName_,
                   prn::getLastError(), nameTemplate, folder);
}

bool SenderToFile::init(JobDataReader&)
{
    // A restarted job comes through here again, so a descriptor left from the earlier attempt is
    // closed first.
    closeFile();
    createFilename();
    if (!fileName_.empty()) {
        // A name that exists already (or is a link) is never written through.
        fd_ = ::open(prn::toUtf8(fileName_).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     OUTPUT_FILE_MODE);
        if (fd_ < 0)
            prn::setLastError(prn::errorFromErrno(errno));
    } else {
        prn::setLastError(prn::ERROR_PATH_NOT_FOUND);
    }
    if (fd_ < 0) {
        printerLog(u"SenderToFile::init CreateFile(%s) failed with GLE:%u!", fileName_, prn::getLastError());
        // The name may belong to a file that was there before. Forgetting it keeps a later discard
        // from deleting that file.
        fileName_.clear();
        return false;
    }
    return true;
}

bool SenderToFile::sendPage(const void* data, std::uint32_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    std::uint32_t written = 0;
    while (written < size) {
        const ssize_t n = fd_ < 0 ? -1 : ::write(fd_, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            prn::setLastError(fd_ < 0 ? prn::ERROR_INVALID_HANDLE : prn::errorFromErrno(errno));
            printerLog(u"SenderToFile::sendPage writing to file failed!, size:%u, written:%u, GLE:%u", size, written,
                       prn::getLastError());
            return false;
        }
        // A write may take fewer bytes than asked: after 10000 of 16384, the next round offers the
        // remaining 6384.
        written += static_cast<std::uint32_t>(n);
    }
    return true;
}

// Returns ok unchanged. A queue job that cannot be deleted is logged but does not turn a finished
// file into a failure.
bool SenderToFile::finalize(bool ok)
{
    closeFile();
    if (ok) {
        printerTrace(u"SenderToFile::finalize with 'true' deleting job:%u", jobId_);
        prn::Printer* printer = printer_.getHandle();
        if (!printer || !printer->setJob(jobId_, nullptr, prn::JOB_CONTROL_DELETE))
            printerLog(u"~Sender SetJob failed, id:%u, h:%p, GLE:%u", jobId_, static_cast<const void*>(printer),
                       prn::getLastError());
        return true;
    }
    discard();
    return false;
}

void SenderToFile::discard()
{
    closeFile();
    // Empty when init failed or the file was already discarded, so a second call does nothing.
    if (fileName_.empty())
        return;
    const int removed = ::unlink(prn::toUtf8(fileName_).c_str());
    if (removed != 0)
        prn::setLastError(prn::errorFromErrno(errno));
    printerTrace(u"SenderToFile::finalize with 'false' deleting file:%s.ret:%u, GLE:%u", fileName_,
                 static_cast<unsigned>(removed == 0), prn::getLastError());
    // Cleared even when unlink failed, so the deletion is not tried again.
    fileName_.clear();
}

} // namespace vlprn
