#include "shared/foundation/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool LogFile::open(const boost::filesystem::path& path, mode_t mode)
{
    close();
    // O_NOFOLLOW: the folder is open to every user, and a link planted in the file's place
    // must not have us append to (or create) the file it names.
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        // Only the process that makes the file sets its mode: the umask of whoever logs
        // first (a print server runs its jobs under 077) must not decide who else can log.
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0)
            ::fchmod(fd, mode);
        else if (errno == EEXIST)
            fd = ::open(path.c_str(), flags);
    }
    if (fd < 0)
        return false;
    fd_ = std::make_shared<const fileUtil::UniqueFd>(fd);
    readSize();
    return true;
}

void LogFile::close() { fd_.reset(); }

void LogFile::readSize()
{
    struct stat st;
    if (::fstat(fd_->get(), &st) == 0)
        size_ = st.st_size;
    linesSinceStat_ = 0;
}

bool LogFile::pastLimit(std::int64_t limit)
{
    if (!fd_)
        return false;
    if (size_ > limit || ++linesSinceStat_ >= kStatEvery)
        readSize();
    return size_ > limit;
}

bool LogFile::rotateTo(const boost::filesystem::path& path, const boost::filesystem::path& oldPath)
{
    if (!fd_)
        return true;
    const int fd = fd_->get();
    // Non-blocking: a process holding the lock is rotating right now; the next line
    // will find the file renamed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat own;
    struct stat named;
    bool mustReopen = true;
    if (::fstat(fd, &own) == 0 && ::stat(path.c_str(), &named) == 0 && own.st_dev == named.st_dev
        && own.st_ino == named.st_ino) {
        // rename(2) replaces an earlier old file in one step.
        mustReopen = std::rename(path.c_str(), oldPath.c_str()) == 0;
    }
    ::flock(fd, LOCK_UN);
    return mustReopen;
}

LogFile::Descriptor LogFile::claim(std::size_t size)
{
    if (fd_)
        size_ += static_cast<std::int64_t>(size);
    return fd_;
}

void LogFile::append(const fileUtil::UniqueFd& fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd.get(), data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}
