#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// A lock file that at most one process holds at a time, for as long as the object
// lives (at the latest until the process ends: the kernel drops the lock of a killed
// process with its descriptors). The holder keeps a short note in the file (its
// process id, later what it serves) so that a process that finds the lock taken can
// say who holds it.
class InstanceLock {
public:
    // Creates the file (and its folder) when missing and tries to lock it without
    // waiting. Nothing: another process holds it. Throws std::system_error when the
    // file cannot be created or opened.
    static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& file);

    // The holder's note ("" when the holder has not written one yet).
    static std::string readNote(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Replaces the note. A reader sees the old or the new note, never an empty file,
    // as long as a new note is not shorter than the old one.
    void writeNote(const std::string& note);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}

    int fd_ = -1;
};

} // namespace platform
