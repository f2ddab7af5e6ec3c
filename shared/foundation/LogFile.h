#pragma once

#include "shared/foundation/FileUtil.h"

#include <boost/filesystem/path.hpp>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// The log's file on disk, shared by every process that logs under the same name.
//
// Each line goes out in one write(2) on an O_APPEND descriptor, so lines of processes
// appending at the same time never interleave. Rotation is safe between processes: a
// process renames the file only while the path still names the file it has open (so
// a file another process has just started is never renamed away), and the check and
// the rename run under an flock(2) on that file.
//
// The object itself is not thread-safe (the log calls it under its mutex), but the
// write of a line is not part of it: claim() counts the line and hands out the open
// descriptor, and the caller writes after it has let the others go on. A descriptor
// handed out stays open until its last holder drops it, also when the file is rotated
// and reopened meanwhile; the line then lands in the older file, which it belongs to.
class LogFile {
public:
    using Descriptor = std::shared_ptr<const fileUtil::UniqueFd>;

    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isOpen() const { return fd_ != nullptr; }

    // Opens the file for appending, creating it with exactly `mode` when missing (whatever
    // the umask of the process that happens to make it first). Returns false (and stays
    // closed) when it cannot be opened.
    bool open(const boost::filesystem::path& path, mode_t mode);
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

    // Counts `size` bytes about to be appended and returns the descriptor to append
    // them to (null when the file is not open).
    Descriptor claim(std::size_t size);

    // Appends the bytes with one write(2); a line that cannot be written is lost.
    static void append(const fileUtil::UniqueFd& fd, const char* data, std::size_t size);

    static constexpr int kStatEvery = 32;

private:
    void readSize();

    Descriptor fd_;
    std::int64_t size_ = 0;
    int linesSinceStat_ = 0;
};
