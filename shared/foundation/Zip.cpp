#include "shared/foundation/Zip.h"

#include "shared/foundation/DosTime.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/ZipExc.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <minizip/zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace Compress {
namespace {

constexpr std::size_t kCopyChunk = 1048576;
constexpr std::uint64_t kZip64Threshold = 0xFFFFFFFFull;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

zipFile asZip(void* handle) { return static_cast<zipFile>(handle); }

// The file opened for reading unless its name is a symbolic link; null with errno set
// otherwise (ELOOP for a link).
std::FILE* openNoFollow(const boost::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* in = ::fdopen(fd, "rb");
    if (!in) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return in;
}

void logSkippedLink(const boost::filesystem::path& file)
{
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Zip skips " << file << ": a symbolic link is never followed into an archive"
                         << std::endl;
}

} // namespace

Zip::Zip(const boost::filesystem::path& archive, int level) : level_(level), path_(archive.string())
{
    // An existing empty file (e.g. a freshly made temporary file) holds no archive yet,
    // so it is started as a new one instead of failing to be appended to.
    const boost::filesystem::file_status status = boost::filesystem::status(archive);
    int mode = APPEND_STATUS_CREATE;
    if (boost::filesystem::exists(status)) {
        const bool emptyFile = boost::filesystem::is_regular_file(status) && boost::filesystem::file_size(archive) == 0;
        if (!emptyFile)
            mode = APPEND_STATUS_ADDINZIP;
    }
    zlib_filefunc64_def fileFuncs;
    fill_fopen64_filefunc(&fileFuncs);
    handle_ = zipOpen2_64(path_.c_str(), mode, nullptr, &fileFuncs);
    if (!handle_)
        throw ZipExc("Failed to open zip file " + quoted(path_));
}

Zip::~Zip()
{
    if (handle_)
        zipClose(asZip(handle_), nullptr); // the outcome was asked for only through close()
}

void Zip::close()
{
    void* handle = requireOpen();
    handle_ = nullptr;
    if (zipClose(asZip(handle), nullptr) != ZIP_OK)
        throw ZipExc("Zip failed to write the directory of " + quoted(path_));
}

void* Zip::requireOpen() const
{
    if (!handle_)
        throw ZipExc("Zip file " + quoted(path_) + " is already closed");
    return handle_;
}

void Zip::openEntry(const std::string& name, std::uint32_t dosTime, bool zip64)
{
    zip_fileinfo info{};
    info.dosDate = dosTime;
    if (dosTime == 0) {
        // minizip derives the DOS value from tmz_date when dosDate is 0; a month of
        // "-1" makes that derivation come out as 0 too, so the entry carries no time.
        info.tmz_date.tm_mon = static_cast<uInt>(-1);
    }
    const int rc = zipOpenNewFileInZip4_64(asZip(requireOpen()), name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, Z_DEFLATED, level_, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, 0, 0, zip64 ? 1 : 0);
    if (rc != ZIP_OK)
        throw ZipExc("Zip failed to add file " + quoted(name));
}

void Zip::writeToEntry(const std::string& name, const void* data, std::uint32_t count)
{
    if (zipWriteInFileInZip(asZip(handle_), data, count) != ZIP_OK)
        throw ZipExc("Zip failed to write to file " + quoted(name));
}

void Zip::closeEntry(const std::string& name)
{
    if (zipCloseFileInZip(asZip(handle_)) != ZIP_OK)
        throw ZipExc("Zip failed after writing the file " + quoted(name));
}

void Zip::addFile(const std::string& name, const boost::filesystem::path& file, std::int64_t modTime)
{
    requireOpen();
    FilePtr in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw ZipExc("Zip failed to open file " + quoted(file.string()) + " to add as " + quoted(name));
    addOpenFile(name, in.get(), file, modTime);
}

void Zip::addOpenFile(const std::string& name, std::FILE* in, const boost::filesystem::path& file,
                      std::int64_t modTime)
{
    std::uint64_t size = 0;
    if (fseeko(in, 0, SEEK_END) == 0) {
        const off_t end = ftello(in);
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    if (fseeko(in, 0, SEEK_SET) != 0)
        throw ZipExc("Zip failed to read file " + quoted(file.string()) + " to add as " + quoted(name));

    openEntry(name, modTime != 0 ? unixToDosTime(modTime) : 0, size >= kZip64Threshold);

    std::vector<unsigned char> chunk(kCopyChunk);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
        if (got > 0)
            writeToEntry(name, chunk.data(), static_cast<std::uint32_t>(got));
        if (got < chunk.size())
            break;
    }
    // A short copy must not pass for the whole file: the half-written entry is closed
    // by the next entry or by close(), but the caller learns that it is incomplete.
    if (std::ferror(in))
        throw ZipExc("Zip failed to read file " + quoted(file.string()) + " to add as " + quoted(name));
    closeEntry(name);
}

void Zip::addFileFromData(const std::string& name, const void* data, std::uint32_t count)
{
    openEntry(name, 0, false);
    writeToEntry(name, data, count);
    closeEntry(name);
}

bool Zip::addFilesInDir(const boost::filesystem::path& folder, const std::string& prefix,
                        const std::function<bool()>& goOn)
{
    for (const boost::filesystem::directory_entry& entry : boost::filesystem::directory_iterator(folder)) {
        const boost::filesystem::path& file = entry.path();
        if (boost::filesystem::is_symlink(entry.symlink_status())) {
            logSkippedLink(file);
            continue;
        }
        if (!boost::filesystem::is_regular_file(entry.symlink_status()))
            continue;
        // Opened without following a link: one swapped in since the listing is refused
        // as well. O_NONBLOCK: a pipe swapped in does not hold the walk.
        FilePtr in(openNoFollow(file));
        if (!in) {
            if (errno == ELOOP) {
                logSkippedLink(file);
                continue;
            }
            throw ZipExc("Zip failed to open file " + quoted(file.string()) + " to add as "
                         + quoted(prefix + file.filename().string()));
        }
        struct stat st {};
        if (::fstat(::fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        addOpenFile(prefix + file.filename().string(), in.get(), file, 0);
        if (goOn && !goOn())
            return false;
    }
    return true;
}

} // namespace Compress
