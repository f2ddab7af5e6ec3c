#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace VLSvc {

// The archive sent for a client's log upload: the client's own zip archive with the
// service's log files added, in a temporary file of the Tmp folder. The file is removed
// when the object ends and on every failure while it is built, so no archive of logs is
// ever left behind.
class LogArchive {
public:
    // The temporary file could not be created or written.
    class TempFileError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Called after each added log file with the archive file's size so far.
    using Added = std::function<void(std::uint64_t archiveBytes)>;

    // Writes the client's bytes into a new file "logs_<n>.zip" (created exclusively, so
    // a name another process took is never written into), then adds every regular file
    // directly inside logFolder as prefix + its name. Throws TempFileError, or the
    // archive's exception when the client's bytes are not a zip archive or a log file
    // cannot be added.
    LogArchive(const void* clientZip, std::size_t size, const boost::filesystem::path& logFolder,
               const std::string& prefix, const Added& added);
    ~LogArchive();
    LogArchive(const LogArchive&) = delete;
    LogArchive& operator=(const LogArchive&) = delete;

    const boost::filesystem::path& path() const noexcept { return path_; }

private:
    void writeClientBytes(const void* clientZip, std::size_t size);
    void remove() noexcept;

    boost::filesystem::path path_;
};

} // namespace VLSvc
