/*
 * Wraps POSIX file calls so that data reaches the disk before a caller relies on it, and turns
 * their failures into Error codes. The public functions share the private helpers: Fd owns a
 * descriptor for one scope, readSome and writeAll deal with interrupted and partial calls, and
 * syncFd forces the data out. Replacing a file takes a fixed order: write, sync the file, rename,
 * sync the folder.
 */
#include "platform/esl/FileUtil.h"

#include "platform/esl/Error.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace esl::file {
namespace {

// 1 MiB, the buffer size for hashing and copying, so memory use does not grow with the file.
constexpr std::size_t kChunk = 1 << 20;

class Fd {
public:
    // Throws when the open fails, so an Fd that exists has a valid descriptor to close. O_CLOEXEC
    // keeps it out of programs the process starts; mode matters only when a file is created.
    Fd(const std::filesystem::path& path, int flags, mode_t mode = 0600) : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode))
    {
        if (fd_ < 0)
            throw Error(errno == ENOENT ? err::FileNotFound : err::FileAccessDenied,
                        "Cannot open \"" + path.string() + "\": " + std::strerror(errno));
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// May return fewer bytes than asked for; 0 means end of file. A read interrupted by a signal is
// retried.
std::size_t readSome(int fd, char* buf, std::size_t size, const std::filesystem::path& path)
{
    for (;;) {
        ssize_t n = ::read(fd, buf, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw Error(err::DiskIO, "Cannot read \"" + path.string() + "\": " + std::strerror(errno));
    }
}

void writeAll(int fd, const char* buf, std::size_t size, const std::filesystem::path& path)
{
    while (size > 0) {
        ssize_t n = ::write(fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(errno == ENOSPC ? err::DiskFull : err::DiskIO, "Cannot write \"" + path.string() + "\": " + std::strerror(errno));
        // write may accept only part of the buffer, so the loop goes on from the first byte not
        // yet written.
        buf += n;
        size -= static_cast<std::size_t>(n);
    }
}

void syncFd(int fd, const std::filesystem::path& path)
{
    if (::fsync(fd) != 0)
        throw Error(err::DiskIO, "Cannot flush \"" + path.string() + "\" to disk: " + std::strerror(errno));
}

} // namespace

void syncPath(const std::filesystem::path& path, bool isFolder)
{
    // A folder cannot be opened for writing, so it is synced through a read-only descriptor.
    Fd fd(path, isFolder ? (O_RDONLY | O_DIRECTORY) : O_RDWR);
    syncFd(fd.get(), path);
}

void writeAtomically(const std::filesystem::path& path, const std::string& text)
{
    auto temp = path;
    // The temporary file sits in the same folder because rename is atomic only within one file
    // system.
    temp += ".part";
    {
        Fd fd(temp, O_WRONLY | O_CREAT | O_TRUNC);
        writeAll(fd.get(), text.data(), text.size(), temp);
        // Synced before the rename, or a crash could leave the final name pointing at incomplete
        // contents.
        syncFd(fd.get(), temp);
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw Error(err::DiskIO, "Cannot rename \"" + temp.string() + "\": " + ec.message());
    }
    // The rename itself is an entry in the folder and lasts only once the folder is synced.
    syncPath(path.parent_path().empty() ? "." : path.parent_path(), true);
}

std::string sha256(const std::filesystem::path& path, std::uint64_t* size)
{
    Fd fd(path, O_RDONLY);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw Error(err::OutOfMemory, "Cannot start a SHA-256 digest");
    std::vector<char> buf(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t n = readSome(fd.get(), buf.data(), buf.size(), path);
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buf.data(), n);
        total += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0xAF becomes "af". The 32 digest bytes make 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    if (size != nullptr)
        *size = total;
    return out;
}

void copyDurably(const std::filesystem::path& source, const std::filesystem::path& target,
                 void (*progress)(void*, std::uint64_t, std::uint64_t), void* context)
{
    std::error_code ec;
    std::uint64_t total = std::filesystem::file_size(source, ec);
    Fd in(source, O_RDONLY);
    Fd out(target, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char> buf(kChunk);
    std::uint64_t done = 0;
    for (;;) {
        std::size_t n = readSome(in.get(), buf.data(), buf.size(), source);
        if (n == 0)
            break;
        writeAll(out.get(), buf.data(), n, target);
        done += n;
        // With full 1 MiB reads, a 20 MiB file reports at 8 and 16 MiB here and at 20 below.
        if (done % (8 * kChunk) == 0)
            progress(context, done, total);
    }
    syncFd(out.get(), target);
    // Passes done as the total too, so the last report is complete even if the source changed size
    // meanwhile.
    progress(context, done, done);
}

} // namespace esl::file
