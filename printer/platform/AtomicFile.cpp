/*
 * Reads and replaces whole files, takes locks between processes and computes SHA-256 digests. A
 * replacement is written to a temporary file, flushed and then renamed over the target, so a
 * reader finds either the old content or the new. File and lock failures are reported through
 * setLastError beside a false, empty or unlocked result, whereas a digest failure throws.
 */
#include "AtomicFile.h"

#include "LastError.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <stdexcept>

namespace prn {

// A single write may accept only part of the data, so the loop continues from the count done so
// far and repeats a call that a signal interrupted.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Flushes the folder entry, so that a completed rename also survives a power loss. This is best
// effort: a folder that can't be opened is passed over.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode)
{
    // The temporary file sits beside the target because rename can't cross file systems.
    std::string temp = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return false;
    }
    // mkstemp creates the file with mode 0600, so the requested mode is set explicitly, unaffected
    // by the umask. The flush has to precede the rename, or a crash could leave the new name on
    // incomplete data.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved at once, as close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        if (ok)
            err = errno;
        ::unlink(temp.c_str());
        setLastError(errorFromErrno(err));
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

// An empty file gives an empty string; only a failure gives nullopt.
std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    // With O_NOFOLLOW, a path whose last part is a symbolic link fails to open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setLastError(errorFromErrno(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Polls for an exclusive lock until the timeout. On failure fd_ ends up negative and the last
// error tells why; the constructor doesn't throw for it.
FileLock::FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds timeout)
{
    constexpr mode_t LOCK_FILE_MODE = 0600;
    constexpr auto POLL = std::chrono::milliseconds(5);
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, LOCK_FILE_MODE);
    if (fd_ < 0) {
        setLastError(errorFromErrno(errno));
        return;
    }
    // A lock file made open to others (by an older version) is closed to them again.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(fd_, LOCK_FILE_MODE);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        if (error != EINTR && error != EWOULDBLOCK) {
            setLastError(errorFromErrno(error));
            break;
        }
        // Tested after an attempt, so even a zero timeout tries once.
        if (error == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline) {
            setLastError(WAIT_TIMEOUT);
            break;
        }
        if (error == EWOULDBLOCK)
            std::this_thread::sleep_for(POLL);
    }
    ::close(fd_);
    fd_ = -1;
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock; the lock file itself stays.
    if (fd_ >= 0)
        ::close(fd_);
}

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xAF becomes "af", and the 32 bytes give 64 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

} // namespace prn
