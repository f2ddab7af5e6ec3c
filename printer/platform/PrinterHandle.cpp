#include "printer/platform/PrinterHandle.h"

#include "printer/platform/LastError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace prn {

std::optional<PrinterHandle> PrinterHandle::open(std::u16string_view printerName)
{
    auto printer = Printer::open(printerName);
    if (!printer)
        return std::nullopt;
    return PrinterHandle(std::move(*printer));
}

PrinterHandle::PrinterHandle(PrinterHandle&& other) noexcept
    : printer_(std::move(other.printer_)), job_(other.job_), fd_(std::exchange(other.fd_, -1)),
      writes_(other.writes_), faults_(other.faults_)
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
    const int fd = ::open(printer_.jobDataPath(*id).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return std::nullopt;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    job_ = id;
    writes_ = 0;
    return id;
}

bool PrinterHandle::write(const void* data, std::uint32_t size, std::uint32_t& written)
{
    written = 0;
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    ++writes_;
    if (writes_ == faults_.failAt) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const std::uint32_t wanted = writes_ == faults_.shortAt ? size / 2 : size;
    const auto* bytes = static_cast<const char*>(data);
    while (written < wanted) {
        const ssize_t n = ::write(fd_, bytes + written, wanted - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setLastError(errorFromErrno(errno));
            return false;
        }
        written += static_cast<std::uint32_t>(n);
    }
    return true;
}

} // namespace prn
