/*
 * Makes or opens a POSIX shared-memory object, maps it whole and releases it again. Both ways in
 * end in map, which takes over the descriptor, reads size and owner from it, and gives either a
 * full mapping or an empty one. The descriptor stays open beside the mapping because giveTo
 * changes the owner through it.
 */
#include "ShmMapping.h"

#include "LastError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace prn {

namespace {
constexpr mode_t OBJECT_MODE = 0600;
}

ShmMapping ShmMapping::createExclusive(const std::string& posixName, std::size_t size)
{
    int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, OBJECT_MODE);
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return {};
    }
    // The umask may have narrowed the mode; the object must be exactly the creator's.
    ::fchmod(fd, OBJECT_MODE);
    // A new object has length zero; this gives it its size, filled with zero bytes. On failure
    // errno is saved first, since the clean-up calls may overwrite it.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int err = errno;
        ::close(fd);
        ::shm_unlink(posixName.c_str());
        setLastError(errorFromErrno(err));
        return {};
    }
    // map closes the descriptor itself when it fails, so only the name is left to remove here.
    ShmMapping mapping = map(fd);
    if (!mapping)
        ::shm_unlink(posixName.c_str());
    return mapping;
}

ShmMapping ShmMapping::open(const std::string& posixName)
{
    int fd = ::shm_open(posixName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return {};
    }
    return map(fd);
}

ShmMapping ShmMapping::map(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        int err = st.st_size <= 0 ? EINVAL : errno;
        ::close(fd);
        setLastError(errorFromErrno(err));
        return {};
    }
    // The length comes from fstat and not from a caller: touching pages past the object's end
    // would raise SIGBUS.
    void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        int err = errno;
        ::close(fd);
        setLastError(errorFromErrno(err));
        return {};
    }
    ShmMapping mapping;
    mapping.fd_ = fd;
    mapping.data_ = data;
    mapping.size_ = static_cast<std::size_t>(st.st_size);
    mapping.owner_ = st.st_uid;
    return mapping;
}

bool ShmMapping::unlink(const std::string& posixName) noexcept
{
    if (::shm_unlink(posixName.c_str()) == 0)
        return true;
    setLastError(errorFromErrno(errno));
    return false;
}

// The source is left without descriptor or data, so its destructor releases nothing.
ShmMapping::ShmMapping(ShmMapping&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)), owner_(other.owner_)
{
}

ShmMapping& ShmMapping::operator=(ShmMapping&& other) noexcept
{
    // Without this check a self-move would unmap the block and then keep the emptied members.
    if (this != &other) {
        this->~ShmMapping();
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        owner_ = other.owner_;
    }
    return *this;
}

ShmMapping::~ShmMapping()
{
    if (data_)
        ::munmap(data_, size_);
    if (fd_ >= 0)
        ::close(fd_);
    data_ = nullptr;
    fd_ = -1;
}

bool ShmMapping::giveTo(uid_t uid, gid_t gid) noexcept
{
    if (fd_ >= 0 && ::fchown(fd_, uid, gid) == 0) {
        owner_ = uid;
        return true;
    }
    setLastError(errorFromErrno(errno));
    return false;
}

} // namespace prn
