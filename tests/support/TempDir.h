#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace testfs {

namespace detail {

constexpr std::string_view kPrefix = "vl-test-";

// Each folder is named after the process that made it ("vl-test-<pid>-XXXXXX"). A
// process that ends without its destructors (killed, crashed, or the dying child of a
// death test) cannot remove its own: the next one to make a folder in the same place
// removes those whose process no longer exists.
inline void removeOrphans(const std::filesystem::path& parent)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, kPrefix.size(), kPrefix) != 0)
            continue;
        pid_t pid = 0;
        const char* first = name.data() + kPrefix.size();
        const char* last = name.data() + name.size();
        const auto [stop, error] = std::from_chars(first, last, pid);
        if (error != std::errc() || stop == first || stop == last || *stop != '-' || pid <= 0)
            continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

} // namespace detail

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
        detail::removeOrphans(parent);
        std::string pattern =
            (parent / (std::string(detail::kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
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
