/*
 * Replaces a file so that its name leads to the old content or to the new, not to a mixture: the
 * bytes are written and synced under a ".part" name before rename puts them in place.
 */
#include "tools/vlopsim/FileOut.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vlopsim {

namespace {

[[noreturn]] void fail(const std::string& what, const boost::filesystem::path& file)
{
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(errno));
}

void syncFolder(const boost::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open folder", folder);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        fail("cannot sync folder", folder);
}

} // namespace

void writeFileAtomic(const boost::filesystem::path& file, const std::string& bytes, mode_t mode)
{
    const boost::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    boost::filesystem::create_directories(folder);
    // Beside the target, because rename cannot cross file systems. O_TRUNC empties a leftover of
    // an interrupted write.
    const boost::filesystem::path temp = file.string() + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        fail("cannot create", temp);
    std::size_t done = 0;
    // A write may take fewer bytes than offered, so each turn resumes at `done`.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            fail("cannot write", temp);
        }
        done += static_cast<std::size_t>(n);
    }
    // The umask narrows the mode given to open, so fchmod sets it exactly.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        ::close(fd);
        fail("cannot sync", temp);
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0)
        fail("cannot rename over", file);
    // The rename changes the folder's entry, which needs its own fsync to outlast a power loss.
    syncFolder(folder);
}

} // namespace vlopsim
