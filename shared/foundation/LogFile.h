#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>

// The log's file on disk, shared by every process that logs under the same name.
//
// Each line goes out in one write(2) on an O_APPEND descriptor, so lines of processes
// appending at the same time never interleave. Rotation is safe between processes: a
// process renames the file only while the path still names the file it has open (so
// a file another process has just started is never renamed away), and the check and
// the rename run under an flock(2) on that file.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Opens the file for appending, creating it when missing. Returns false (and stays
    // closed) when it cannot be opened.
    bool open(const boost::filesystem::path& path);
    void close();

    // Whether the open file has grown past the limit. The size is asked of the file
    // system when the file is opened, every kStatEvery lines (for the lines of other
    // processes) and whenever the count of our own bytes says the limit is passed;
    // in between, our own bytes are added up, which spares a system call per line.
    bool pastLimit(std::int64_t limit);

    // Moves the open file to oldPath unless another process is rotating it at this
    // moment or has already done so. Returns true when the path no longer names the
    // open file (renamed by us or by someone else), i.e. the caller must reopen.
    // Failures are ignored: the caller keeps writing to the open file and tries again.
    bool rotateTo(const boost::filesystem::path& path, const boost::filesystem::path& oldPath);

    // Writes the bytes with one write(2); a line that cannot be written is lost.
    void writeLine(const char* data, std::size_t size);

    static constexpr int kStatEvery = 32;

private:
    void readSize();

    int fd_ = -1;
    std::int64_t size_ = 0;
    int linesSinceStat_ = 0;
};
