#pragma once

#include <string>

namespace DBServer {

// Holds one path and removes it, with everything under it, when the holder ends: the
// temporary folders of backup and restore, and an archive until it is complete. A
// failing removal is logged ("Failed to clean up file(s) at <path>") and never thrown.
class TempPath {
public:
    TempPath() = default;
    explicit TempPath(std::string path) : path_(std::move(path)) {}
    ~TempPath() { remove(); }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

    const std::string& path() const { return path_; }
    // Keeps the path on disk: the holder forgets it.
    void release() { path_.clear(); }
    // Removes the path now (and keeps holding it). Never throws.
    void remove() noexcept;

private:
    std::string path_;
};

} // namespace DBServer
