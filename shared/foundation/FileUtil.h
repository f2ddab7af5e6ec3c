#pragma once

#include <boost/filesystem/path.hpp>

#include <string_view>

// Small POSIX file helpers behind Platform's file operations. Errors are thrown as
// boost::filesystem::filesystem_error, like the path library's own.
namespace fileUtil {

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Replaces a file so that a reader (or a crash, or a kill -9) sees either the old
// content or the complete new one. The new content goes to a new file beside the
// target, which commit() syncs and renames over the target; a replacement that is
// never committed removes its file again.
//
// The new file gets the old file's mode (and owner, where allowed); a file that did
// not exist is created with 0666 less the umask.
class AtomicFileReplace {
public:
    explicit AtomicFileReplace(boost::filesystem::path target);
    ~AtomicFileReplace();
    AtomicFileReplace(const AtomicFileReplace&) = delete;
    AtomicFileReplace& operator=(const AtomicFileReplace&) = delete;

    // Overrides the mode of the new file.
    void setMode(unsigned mode);
    void write(std::string_view bytes);
    // Copies everything readable from the descriptor, from its current position.
    void copyFrom(int fd);
    void commit();

private:
    boost::filesystem::path target_;
    boost::filesystem::path temp_;
    UniqueFd fd_;
    bool committed_ = false;
};

// A name beside path that does not exist yet: "." + its file name + tag + random hex.
// Nothing is created.
boost::filesystem::path freeSiblingName(const boost::filesystem::path& path, std::string_view tag);

// Makes a rename in the folder durable; errors are ignored (not every file system
// can sync a folder).
void syncFolder(const boost::filesystem::path& folder);

[[noreturn]] void throwErrno(const char* what, const boost::filesystem::path& path, int error);

} // namespace fileUtil
