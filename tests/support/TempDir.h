#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testfs {

// A fresh folder, removed with everything in it at destruction: under the system's
// temporary folder, or under the parent given (made first when missing). Path is the
// path type the caller works with: std::filesystem::path or boost::filesystem::path.
template <class Path>
class BasicTempDir {
public:
    BasicTempDir() : BasicTempDir(std::filesystem::temp_directory_path()) {}
    explicit BasicTempDir(const std::filesystem::path& parent)
    {
        std::filesystem::create_directories(parent);
        std::string pattern = (parent / "vl-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder in " + parent.string());
        path_ = Path(pattern);
    }
    ~BasicTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path_.string()), ignored);
    }
    BasicTempDir(const BasicTempDir&) = delete;
    BasicTempDir& operator=(const BasicTempDir&) = delete;

    const Path& path() const { return path_; }
    Path operator/(const std::string& name) const { return path_ / name; }

private:
    Path path_;
};

using TempDir = BasicTempDir<std::filesystem::path>;

} // namespace testfs
