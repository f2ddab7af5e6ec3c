// Platform: temporary file names, copying and moving files and folders.
#include "shared/foundation/Platform.h"

#include "shared/foundation/FileUtil.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/TempFileName.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace fs = boost::filesystem;
using fileUtil::UniqueFd;

namespace {

// rename(2) that fails with EEXIST instead of replacing an existing target; on file
// systems without that option, a check right before the rename.
bool renameNoReplace(const fs::path& from, const fs::path& to, boost::system::error_code& ec)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0) {
            ec.assign(EEXIST, boost::system::system_category());
            return false;
        }
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
    }
    ec.assign(errno, boost::system::system_category());
    return false;
}

// Puts a finished copy in place of the target: both are swapped in one step where the
// file system allows it, so the target's path never names a half-made tree.
void swapIntoPlace(const fs::path& staging, const fs::path& target)
{
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
        fs::rename(staging, target);
        return;
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            fileUtil::throwErrno("Cannot replace the folder", target, errno);
        fs::path old = fileUtil::freeSiblingName(target, ".old");
        fs::rename(target, old);
        fs::rename(staging, target);
        boost::system::error_code ignored;
        fs::remove_all(old, ignored);
        return;
    }
    // staging now holds the old target.
    boost::system::error_code ignored;
    fs::remove_all(staging, ignored);
}

// Copies a file that the caller has open to the target under a temporary name and
// renames it into place, keeping the source's mode.
void copyOpenFile(int fd, const fs::path& to)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        fileUtil::throwErrno("stat", to, errno);
    fileUtil::AtomicFileReplace replace(to);
    replace.setMode(st.st_mode);
    replace.copyFrom(fd);
    replace.commit();
}

// The copy half of a move across file systems; the source is removed afterwards.
void copyForMove(const Platform& platform, const fs::path& from, const fs::path& to)
{
    fs::file_status status = fs::symlink_status(from);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to);
    } else if (fs::is_directory(status)) {
        platform.copyDir(from, to, true);
    } else {
        UniqueFd fd(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            fileUtil::throwErrno("open", from, errno);
        copyOpenFile(fd.get(), to);
    }
}

void logMoveFailure(const fs::path& from, const fs::path& to, const boost::system::error_code& ec)
{
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Attempt to move " << from << " to " << to << " failed! Cat: " << ec.category().name()
                         << ". Ec: " << ec << ". Msg: " << ec.message() << std::endl;
}

boost::system::error_code errorOf(const std::exception& e)
{
    if (auto* fsError = dynamic_cast<const fs::filesystem_error*>(&e))
        return fsError->code();
    return boost::system::error_code(EIO, boost::system::system_category());
}

bool targetExists(const fs::path& to)
{
    // A target whose state cannot be read counts as absent; the rename then decides.
    boost::system::error_code ec;
    return fs::exists(fs::symlink_status(to, ec));
}

// Holds the exclusive probe of lockAndMovePath: a write lease, granted only while no
// other descriptor for the file is open anywhere, which makes the kernel hold back
// anyone who opens the file until it is released. Where leases are refused (a file
// of another user without CAP_LEASE, a file system without leases) an flock(2), which
// only sees other flock users.
//
// The kernel tells a lease holder of an opener with SIGIO, whose default action ends
// the process. The file's owner is cleared right after the lease is taken, so no
// signal is sent at all: the opener simply waits the few moments until the lease
// is released. The probe is therefore held only for the check and a rename.
class ExclusiveProbe {
public:
    explicit ExclusiveProbe(int fd) : fd_(fd)
    {
        if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
            ::fcntl(fd_, F_SETOWN, 0);
            lease_ = held_ = true;
            return;
        }
        if (errno == EAGAIN || errno == EBUSY) {
            error_ = errno;
            return;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            held_ = true;
        else
            error_ = errno;
    }
    ~ExclusiveProbe() { release(); }
    ExclusiveProbe(const ExclusiveProbe&) = delete;
    ExclusiveProbe& operator=(const ExclusiveProbe&) = delete;

    bool held() const { return held_; }
    int error() const { return error_; }
    void release()
    {
        if (lease_)
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        lease_ = false;
    }

private:
    int fd_;
    bool lease_ = false;
    bool held_ = false;
    int error_ = 0;
};

// The copy half of lockAndMovePath across file systems: the file, already renamed
// away from its name, is copied from the open descriptor (opening it again would
// break our own lease, were it still held) and removed once the copy is in place. On
// failure the partial copy is gone and the file gets its name back.
void copyParkedFile(int fd, const fs::path& parked, const fs::path& from, const fs::path& to)
{
    try {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            fileUtil::throwErrno("seek", from, errno);
        if (targetExists(to))
            fileUtil::throwErrno("Target exists", to, EEXIST);
        copyOpenFile(fd, to);
        fs::remove(parked);
    } catch (...) {
        boost::system::error_code ignored;
        if (!renameNoReplace(parked, from, ignored))
            logMoveFailure(parked, from, ignored);
        throw;
    }
}

} // namespace

fs::path Platform::genPath4TempFile(const std::string& prefix, const std::string& suffix) const
{
    const std::string safePrefix = tempFileName::sanitizePrefix(prefix);
    const std::string safeSuffix = tempFileName::sanitizeSuffix(suffix);
    const fs::path folder = vellomarSystemConfigDir() / "Tmp";
    fs::create_directories(folder.parent_path());
    // Upload files hold the users' letters: the folder is for this account only.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fileUtil::throwErrno("Cannot create the folder for temporary files", folder, errno);

    std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<unsigned> draw(0, 9999);
    fs::path result = tempFileName::firstFreeName(folder, safePrefix, safeSuffix, draw(engine));
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Generated temp upload file name " << result << std::endl;
    }
    return result;
}

bool Platform::chkCanReadPath(const fs::path& path) const { return fs::exists(path); }

void Platform::chkCreateDirPerms(const fs::path& dir, bool, bool, bool) const
{
    if (!fs::exists(dir))
        fs::create_directories(dir);
}

void Platform::copy(const fs::path& from, const fs::path& to) const
{
    if (fs::is_directory(from))
        copyDir(from, to, false);
    else
        fs::copy_file(from, to);
}

void Platform::copyDir(const fs::path& from, const fs::path& to, bool overwrite) const
{
    if (!overwrite) {
        copyDirImpl(from, to);
        return;
    }
    if (!to.parent_path().empty())
        fs::create_directories(to.parent_path());
    const fs::path staging = fileUtil::freeSiblingName(to, ".copy");
    try {
        copyDirImpl(from, staging);
        swapIntoPlace(staging, to);
    } catch (...) {
        boost::system::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

void Platform::copyDirImpl(const fs::path& from, const fs::path& to) const
{
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            if (!fs::exists(fs::symlink_status(target)))
                fs::copy_symlink(entry.path(), target);
        } else if (fs::is_directory(status)) {
            copyDirImpl(entry.path(), target);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, fs::copy_options::skip_existing);
        }
    }
}

bool Platform::move(const fs::path& from, const fs::path& to) const
{
    boost::system::error_code ec;
    fs::rename(from, to, ec);
    if (ec == boost::system::errc::cross_device_link) {
        ec.clear();
        try {
            copyForMove(*this, from, to);
            fs::remove_all(from);
        } catch (const std::exception& e) {
            ec = errorOf(e);
        }
    }
    if (!ec)
        return true;
    logMoveFailure(from, to, ec);
    return false;
}

bool Platform::lockAndMovePath(const fs::path& from, const fs::path& to) const
{
    boost::system::error_code ec;
    if (fs::is_directory(from, ec))
        return !targetExists(to) && move(from, to);

    UniqueFd fd(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    int error = fd ? 0 : errno;
    if (fd) {
        ExclusiveProbe probe(fd.get());
        if (probe.held()) {
            if (targetExists(to))
                return false;
            if (renameNoReplace(from, to, ec))
                return true;
            if (ec == boost::system::errc::cross_device_link) {
                // Across file systems the file leaves its name under the probe, for a
                // name of its own beside it: nobody who looks for it by name can open
                // it during the copy, which then needs no probe.
                ec.clear();
                const fs::path parked = fileUtil::freeSiblingName(from, ".moving");
                if (renameNoReplace(from, parked, ec)) {
                    probe.release();
                    try {
                        copyParkedFile(fd.get(), parked, from, to);
                        return true;
                    } catch (const std::exception& e) {
                        ec = errorOf(e);
                    }
                }
            }
            logMoveFailure(from, to, ec);
            return false;
        }
        error = probe.error();
    }
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Create file failed for " << from << ". Err: " << error << std::endl;
    }
    return false;
}
