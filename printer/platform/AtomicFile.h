#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace prn {

// Replaces `path` with `bytes`: a temporary file beside it, synced, renamed over it and the
// folder synced, so a reader sees the old or the new content, never a part, and a power
// loss after the return keeps the new one. False (and the last error) on failure.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, mode_t mode);

// Writes all of `bytes` to `fd` (retrying short writes); false on an error.
bool writeAll(int fd, const std::string& bytes);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// An exclusive advisory lock on a lock file (made when missing, mode 0600), held for the
// object's life. Every reader-modifier-writer of one store takes the same lock file. Only who
// may open the lock file for writing can take it (anyone may flock a file they can read, and
// hold everyone else up): a process that cannot fails with ERROR_ACCESS_DENIED, and one that
// waits longer than `timeout` for the holder fails with WAIT_TIMEOUT.
class FileLock {
public:
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{10000};
    explicit FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The SHA-256 of `bytes` in lowercase hex.
std::string sha256Hex(std::string_view bytes);

} // namespace prn
