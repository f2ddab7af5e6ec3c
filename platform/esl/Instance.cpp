/*
 * Ties a database folder to one Instance at a time and controls what may be opened on it. The
 * constructor claims a place under the process-wide cap, then creates the folders and takes the
 * lock file; the destructor gives these up in reverse. In between, mutex_ guards the single
 * attached Database, while sessions are counted by an atomic without that mutex. Backup and
 * restore check the attachment state and leave the work to the backup set functions.
 */
#include "platform/esl/Instance.h"

#include "platform/esl/BackupSet.h"
#include "platform/esl/Error.h"
#include "platform/esl/Session.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace esl {
namespace {

// Guards the cap and the live count together, so two instances starting at once cannot both take
// the last place.
std::mutex g_instancesMutex;
std::size_t g_maxInstances = 1024;
std::size_t g_liveInstances = 0;
// Shared by all instances, so session ids do not repeat across them within the process.
std::atomic<std::uint64_t> g_nextSessionId{1};

} // namespace

// Lowering the cap below the live count closes nothing; new instances are refused until enough old
// ones are gone.
void setMaxInstances(std::size_t count)
{
    std::lock_guard lock(g_instancesMutex);
    g_maxInstances = count;
}

Instance::Instance(InstanceOptions options) : options_(std::move(options))
{
    if (options_.logFolder.empty())
        options_.logFolder = options_.systemFolder;
    {
        std::lock_guard lock(g_instancesMutex);
        if (g_liveInstances >= g_maxInstances)
            throw Error(err::TooManyInstances, "No more than " + std::to_string(g_maxInstances) + " storage engine instances may be open");
        ++g_liveInstances;
    }
    try {
        std::error_code ec;
        std::filesystem::create_directories(options_.systemFolder, ec);
        if (ec)
            throw Error(err::FileAccessDenied, "Cannot create folder \"" + options_.systemFolder.string() + "\": " + ec.message());
        std::filesystem::create_directories(options_.logFolder, ec);
        if (ec)
            throw Error(err::FileAccessDenied, "Cannot create folder \"" + options_.logFolder.string() + "\": " + ec.message());
        auto lockPath = options_.logFolder / (options_.baseName + ".lck");
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0)
            throw Error(err::FileAccessDenied, "Cannot open lock file \"" + lockPath.string() + "\": " + std::strerror(errno));
        // LOCK_NB makes a held lock fail at once instead of waiting. flock ties the lock to this
        // open of the file, so a second Instance in the same process is refused as well.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, because close may change errno.
            int e = errno;
            ::close(lockFd_);
            lockFd_ = -1;
            if (e == EWOULDBLOCK)
                throw Error(err::DatabaseInUse, "Database folder \"" + options_.logFolder.string() + "\" is in use by another process");
            throw Error(err::FileAccessDenied, "Cannot lock \"" + lockPath.string() + "\": " + std::strerror(e));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the place in the
        // count is given back here.
        std::lock_guard lock(g_instancesMutex);
        --g_liveInstances;
        throw;
    }
}

Instance::~Instance()
{
    // The database closes while the lock is still held; otherwise another process could open the
    // folder before this one has finished with it.
    database_.reset();
    if (lockFd_ >= 0)
        ::close(lockFd_); // closing the last descriptor drops the lock
    std::lock_guard lock(g_instancesMutex);
    --g_liveInstances;
}

std::unique_ptr<Session> Instance::beginSession()
{
    std::size_t count = sessions_.load();
    do {
        if (count >= options_.maxSessions)
            throw Error(err::OutOfSessions, "No more than " + std::to_string(options_.maxSessions) + " sessions may be open on \"" +
                                                options_.systemFolder.string() + "\"");
    } while (!sessions_.compare_exchange_weak(count, count + 1));
    return std::unique_ptr<Session>(new Session(*this, g_nextSessionId.fetch_add(1)));
}

int Instance::attachDatabase(const std::filesystem::path& file)
{
    std::lock_guard lock(mutex_);
    if (database_) {
        // Paths are compared in resolved form, so a relative path or a symbolic link to the
        // attached file is recognised as the same file.
        if (std::filesystem::weakly_canonical(database_->file()) == std::filesystem::weakly_canonical(file))
            return err::WrnDatabaseAttached;
        throw Error(err::InvalidOperation, "Another database is attached to this instance: \"" + database_->file().string() + "\"");
    }
    // If open throws, database_ stays empty and another attach can be tried.
    database_ = Database::open(file, options_.limits);
    return err::Success;
}

void Instance::createDatabase(const std::filesystem::path& file)
{
    std::lock_guard lock(mutex_);
    if (database_)
        throw Error(err::InvalidOperation, "A database is attached to this instance already: \"" + database_->file().string() + "\"");
    database_ = Database::create(file, options_.limits);
}

void Instance::detachDatabase()
{
    std::lock_guard lock(mutex_);
    database_.reset();
}

bool Instance::isAttached() const
{
    std::lock_guard lock(mutex_);
    return database_ != nullptr;
}

// The mutex covers only the lookup. The reference stays valid until detachDatabase or the
// destructor, so callers must not use it past either.
Database& Instance::attachedDatabase()
{
    std::lock_guard lock(mutex_);
    if (!database_)
        throw Error(err::InvalidOperation, "No database is attached to the instance of \"" + options_.systemFolder.string() + "\"");
    return *database_;
}

void Instance::backup(const std::filesystem::path& folder, const StatusCallback& status)
{
    writeBackupSet(attachedDatabase(), folder, status);
}

void Instance::restore(const std::filesystem::path& folder, const std::filesystem::path& destinationFolder, const StatusCallback& status,
                       const std::string& fileName)
{
    if (isAttached())
        throw Error(err::InvalidOperation, "Detach the database before restoring into \"" + destinationFolder.string() + "\"");
    restoreBackupSet(folder, destinationFolder, status, fileName);
}

} // namespace esl
