#include "platform/process/InstanceLock.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& file)
{
    throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

} // namespace

std::optional<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& file)
{
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec)
            throw std::system_error(ec, "Cannot create the folder of the lock file " + file.string());
    }
    // flock, not fcntl locks: an fcntl lock would be dropped when any descriptor of the
    // file is closed in this process, e.g. by a reader of the note.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throwErrno("Cannot open the lock file", file);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return std::nullopt;
        errno = error;
        throwErrno("Cannot lock the lock file", file);
    }
    return InstanceLock(fd);
}

std::string InstanceLock::readNote(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    // Closing the only descriptor releases the lock. The file stays: removing it would
    // let a process that opened the old file hold a lock nobody else sees.
    if (fd_ >= 0)
        ::close(fd_);
}

void InstanceLock::writeNote(const std::string& note)
{
    // Written over the old note, then cut to length: the file is never empty between.
    std::size_t done = 0;
    while (done < note.size()) {
        const ssize_t n = ::pwrite(fd_, note.data() + done, note.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Cannot write the lock file's note");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd_, static_cast<off_t>(note.size())) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write the lock file's note");
}

} // namespace platform
