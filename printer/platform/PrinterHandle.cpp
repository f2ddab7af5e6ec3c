/*
 * Streams a print job's bytes into the file or FIFO the spooler names for it. startJob opens a
 * file at once but leaves a pipe closed; the first write opens that through openPipe, which waits
 * for a reader. endJob closes the descriptor, so waitUntilRead has to come before it to have
 * anything to wait for. A lost reader is remembered across calls until the next startJob.
 */
#include "printer/platform/PrinterHandle.h"

#include "printer/platform/LastError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace prn {

std::optional<PrinterHandle> PrinterHandle::open(std::u16string_view printerName)
{
    auto printer = Printer::open(printerName);
    if (!printer)
        return std::nullopt;
    return PrinterHandle(std::move(*printer));
}

namespace {

// How long the data of a job spooled through a pipe waits for its reader to open it.
constexpr auto READER_WAIT = std::chrono::seconds(10);
constexpr auto READER_POLL = std::chrono::milliseconds(10);

} // namespace

// The descriptor is taken out of `other`, whose destructor would otherwise close it under the new
// owner.
PrinterHandle::PrinterHandle(PrinterHandle&& other) noexcept
    : printer_(std::move(other.printer_)), job_(other.job_), fd_(std::exchange(other.fd_, -1)),
      piped_(other.piped_), readerGone_(other.readerGone_), writes_(other.writes_), faults_(other.faults_)
{
}

PrinterHandle::~PrinterHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::uint32_t> PrinterHandle::startJob(const JobSubmission& submission)
{
    auto id = printer_.addJob(submission);
    if (!id)
        return std::nullopt;
    int fd = -1;
    if (!submission.spooledThroughPipe) {
        fd = ::open(printer_.jobDataPath(*id).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            setLastError(errorFromErrno(errno));
            return std::nullopt;
        }
    }
    // The old descriptor goes only after the new file is open, so a failed start leaves the
    // previous job bound and writable.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    piped_ = submission.spooledThroughPipe;
    readerGone_ = false;
    job_ = id;
    writes_ = 0;
    return id;
}

// A FIFO opened for writing alone would block until a reader comes; opened without blocking it
// is refused (ENXIO) until then, so the wait is bounded here.
bool PrinterHandle::openPipe()
{
    const std::string path = printer_.jobDataPath(*job_).string();
    const auto giveUp = std::chrono::steady_clock::now() + READER_WAIT;
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // From here on a write waits while the reader is behind.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            fd_ = fd;
            return true;
        }
        if (errno != ENXIO && errno != EINTR) {
            setLastError(errorFromErrno(errno));
            return false;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            // Remembered so that later writes fail at once instead of each waiting the full ten
            // seconds again.
            readerGone_ = true;
            setLastError(WAIT_TIMEOUT);
            return false;
        }
        std::this_thread::sleep_for(READER_POLL);
    }
}

bool PrinterHandle::endJob()
{
    if (!job_) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    // With this cleared, a write after the end fails with ERROR_INVALID_HANDLE instead of
    // reopening the pipe. job_ stays set, so job() still answers and a second endJob succeeds.
    piped_ = false;
    return true;
}

bool PrinterHandle::waitUntilRead(std::chrono::milliseconds timeout) const
{
    if (fd_ < 0 || !piped_)
        return true;
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int unread = 0;
        // Bytes already written but not yet taken by the reader; a failing query counts as nothing
        // left to wait for.
        if (::ioctl(fd_, FIONREAD, &unread) != 0 || unread == 0)
            return true;
        // A pipe's writing end polls as an error once it has no reader.
        pollfd end{fd_, POLLOUT, 0};
        if (::poll(&end, 1, 0) > 0 && (end.revents & POLLERR))
            return true;
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(READER_POLL);
    }
}

bool PrinterHandle::write(const void* data, std::uint32_t size, std::uint32_t& written)
{
    written = 0;
    if (readerGone_) {
        setLastError(ERROR_NO_DATA);
        return false;
    }
    // No descriptor is an error only for a file job; for a piped one it means the pipe is not open
    // yet.
    if (fd_ < 0 && !piped_) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (fd_ < 0 && !openPipe())
        return false;
    // Counts calls, not system writes, from 1 for each job, so a fault position of 0 never
    // matches.
    ++writes_;
    if (writes_ == faults_.failAt) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // A short write still returns true: with size 9, `written` ends at 4, and the caller has to
    // compare.
    const std::uint32_t wanted = writes_ == faults_.shortAt ? size / 2 : size;
    const auto* bytes = static_cast<const char*>(data);
    while (written < wanted) {
        const ssize_t n = ::write(fd_, bytes + written, wanted - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only EPIPE marks the reader as gone; after other errors the next call tries again.
            // `written` keeps what earlier rounds put in.
            readerGone_ = n < 0 && errno == EPIPE;
            setLastError(errorFromErrno(errno));
            return false;
        }
        written += static_cast<std::uint32_t>(n);
    }
    return true;
}

} // namespace prn
