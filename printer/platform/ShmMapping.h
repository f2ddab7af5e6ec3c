#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace prn {

// One POSIX shared-memory object mapped read-write; unmapped and closed at destruction.
// Removing the name is the owner's decision (`unlink`), never the destructor's.
class ShmMapping {
public:
    // Makes the object exclusively (mode 0600) with the given size. Returns an empty
    // mapping and sets the last error when it exists already or cannot be made.
    static ShmMapping createExclusive(const std::string& posixName, std::size_t size);
    // Opens an existing object at its real size. Empty and last error set on failure.
    static ShmMapping open(const std::string& posixName);
    static bool unlink(const std::string& posixName) noexcept;

    ShmMapping() = default;
    ShmMapping(ShmMapping&& other) noexcept;
    ShmMapping& operator=(ShmMapping&& other) noexcept;
    ShmMapping(const ShmMapping&) = delete;
    ShmMapping& operator=(const ShmMapping&) = delete;
    ~ShmMapping();

    explicit operator bool() const noexcept { return data_ != nullptr; }
    void* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    uid_t owner() const noexcept { return owner_; }
    // Hands the object to another user (a root creator giving it to the job's user).
    bool giveTo(uid_t uid, gid_t gid) noexcept;

private:
    static ShmMapping map(int fd);

    int fd_ = -1;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    uid_t owner_ = 0;
};

} // namespace prn
