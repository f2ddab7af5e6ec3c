/*
 * Replaces a file in one step: AtomicFileReplace writes into a temporary file beside the target,
 * and commit renames it over the target. Until then the target keeps its old content, and an
 * object destroyed without a successful commit removes its temporary file. UniqueFd owns the
 * descriptors and closes them, while failures are thrown as filesystem_error with the path
 * concerned.
 */
#include "shared/foundation/FileUtil.h"

#include <boost/filesystem/exception.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace fileUtil {

void throwErrno(const char* what, const boost::filesystem::path& path, int error)
{
    throw boost::filesystem::filesystem_error(what, path, boost::system::error_code(error, boost::system::system_category()));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test, a self-move would release the descriptor and then store it again by way
    // of reset.
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

namespace {

std::string randomHex()
{
    // One engine per thread, so no lock is needed.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

void writeAll(int fd, const char* data, std::size_t size, const boost::filesystem::path& path)
{
    // write may take only part of the bytes, so the loop goes on from where it stopped; EINTR
    // means nothing was written and the call is repeated.
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("write", path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

boost::filesystem::path freeSiblingName(const boost::filesystem::path& path, std::string_view tag)
{
    // The name stays in the target's own folder because rename cannot move a file to another file
    // system.
    boost::filesystem::path folder = path.parent_path();
    for (;;) {
        boost::filesystem::path candidate =
            folder / ("." + path.filename().string() + std::string(tag) + randomHex());
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
}

void syncFolder(const boost::filesystem::path& folder)
{
    // A path without a folder has an empty parent, which stands for the current directory. This is
    // best effort: failures are not reported.
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

AtomicFileReplace::AtomicFileReplace(boost::filesystem::path target) : target_(std::move(target))
{
    // O_EXCL: a name that another process has just taken is never written into.
    for (int attempt = 0; !fd_; ++attempt) {
        temp_ = freeSiblingName(target_, ".new");
        fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // Only a name collision is retried, with a fresh name; the 18th in a row (attempt 17) is
        // thrown like other errors.
        if (!fd_ && (errno != EEXIST || attempt > 16))
            throwErrno("create", temp_, errno);
    }
    struct stat old;
    // An existing target hands its permission bits to the new file; otherwise 0666 less the umask
    // remains.
    if (::stat(target_.c_str(), &old) == 0) {
        ::fchmod(fd_.get(), old.st_mode & 07777);
        if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
            // Only a privileged process may give the file back to its owner; any
            // other keeps it as its own, as when it wrote the file in place.
        }
    }
}

AtomicFileReplace::~AtomicFileReplace()
{
    if (!committed_) {
        fd_.reset();
        ::unlink(temp_.c_str());
    }
}

void AtomicFileReplace::setMode(unsigned mode)
{
    if (::fchmod(fd_.get(), mode & 07777) != 0)
        throwErrno("chmod", temp_, errno);
}

void AtomicFileReplace::write(std::string_view bytes) { writeAll(fd_.get(), bytes.data(), bytes.size(), temp_); }

void AtomicFileReplace::copyFrom(int fd)
{
    // Copies from the current position of fd to its end and leaves fd open for the caller.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("read", target_, errno);
        }
        if (got == 0)
            return;
        writeAll(fd_.get(), buffer.data(), static_cast<std::size_t>(got), temp_);
    }
}

void AtomicFileReplace::commit()
{
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd_.get()) != 0)
        throwErrno("fsync", temp_, errno);
    // release gives up ownership first, so the destructor does not close the same number again if
    // close fails.
    if (::close(fd_.release()) != 0)
        throwErrno("close", temp_, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throwErrno("rename", target_, errno);
    // From here on the destructor must leave temp_ alone, as the file now bears the target's name.
    committed_ = true;
    syncFolder(target_.parent_path());
}

} // namespace fileUtil
