/*
 * Builds a temporary zip file in two steps: the client's bytes are written to a new file and
 * closed, then that file is opened as an archive and the logs are added to it. A path_ that is not
 * empty means that this object owns a file to delete, which both the destructor and the
 * constructor's error path rely on.
 */
#include "service/jobs/LogArchive.h"

#include "shared/foundation/FileUtil.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/Zip.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace VLSvc {

namespace {

// Names drawn before giving up when every one is taken at once.
constexpr int NAME_ATTEMPTS = 100;

std::string errnoText(const char* what, const boost::filesystem::path& path, int error)
{
    return std::string(what) + " \"" + path.string() + "\": " + std::strerror(error);
}

} // namespace

LogArchive::LogArchive(const void* clientZip, std::size_t size, const boost::filesystem::path& logFolder,
                       const std::string& prefix, const Added& added)
{
    try {
        writeClientBytes(clientZip, size);
        Compress::Zip zip(path_, -1);
        zip.addFilesInDir(logFolder, prefix, [&] {
            if (added)
                added(boost::filesystem::file_size(path_));
            return true;
        });
        zip.close();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the file has to go here.
        remove();
        throw;
    }
}

LogArchive::~LogArchive() { remove(); }

void LogArchive::writeClientBytes(const void* clientZip, std::size_t size)
{
    fileUtil::UniqueFd fd;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && !fd; ++attempt) {
        try {
            path_ = Platform::inst().genPath4TempFile("logs", ".zip");
        } catch (const std::exception& e) {
            path_.clear();
            throw TempFileError(e.what());
        }
        fd.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd && errno != EEXIST) {
            const int error = errno;
            // Nothing was created, so path_ is emptied; otherwise remove() could delete a file of
            // that name belonging to someone else.
            const boost::filesystem::path failed = std::exchange(path_, {});
            throw TempFileError(errnoText("Cannot create", failed, error));
        }
    }
    if (!fd) {
        path_.clear();
        throw TempFileError("No free name for a temporary file");
    }
    const auto* bytes = static_cast<const char*>(clientZip);
    for (std::size_t done = 0; done < size;) {
        // A write may take only part: of 10 bytes it may accept 4, and the next round sends 6 from
        // offset 4.
        const ssize_t n = ::write(fd.get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TempFileError(errnoText("Cannot write", path_, n < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    // release() gives up the descriptor so that it is not closed twice.
    if (::close(fd.release()) != 0)
        throw TempFileError(errnoText("Cannot write", path_, errno));
}

void LogArchive::remove() noexcept
{
    if (path_.empty())
        return;
    boost::system::error_code ignored;
    boost::filesystem::remove(path_, ignored);
    path_.clear();
}

} // namespace VLSvc
