#pragma once

#include "platform/esl/Database.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace esl {

class Session;

struct InstanceOptions {
    std::filesystem::path systemFolder;  // the database folder; created when missing
    std::filesystem::path logFolder;     // holds the lock file; empty = systemFolder
    std::string baseName = "esl";        // the lock file is "<baseName>.lck"
    std::size_t maxSessions = 1024;      // past it beginSession fails with OutOfSessions
    DatabaseLimits limits;
};

// The process-wide cap on live instances (default 1024); a new instance past it fails
// with TooManyInstances. Instances that exist already are not affected.
void setMaxInstances(std::size_t count);

// Backup and restore report through a status callback, with the engine's numbers.
enum class SnapshotKind : int { Restore = 8, Backup = 9 };
enum class SnapshotStatus : int { Progress = 0, Begin = 5, Complete = 6 };
struct SnapshotProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
// progress is null for Begin and Complete. Called on the thread of the operation, at
// least once per step of a few megabytes; an exception it throws ends the operation
// early, leaving everything as before it began.
using StatusCallback = std::function<void(SnapshotKind, SnapshotStatus, const SnapshotProgress*)>;

// One database folder. The instance takes an exclusive lock file in its log folder, so a
// second process (or a second instance) on the same folder is refused with DatabaseInUse
// while this one lives. It holds at most one attached database file, counts its sessions,
// and writes and restores backup sets. Thread-safe; sessions must end before it does.
class Instance {
public:
    explicit Instance(InstanceOptions options);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const InstanceOptions& options() const { return options_; }

    // A new session; OutOfSessions past maxSessions.
    std::unique_ptr<Session> beginSession();
    std::size_t sessionCount() const { return sessions_.load(); }

    // Opens an existing database file: Success, or WrnDatabaseAttached when this file is
    // attached already. FileNotFound when missing, DatabaseCorrupted when it is not a
    // file of this layer (left untouched), InvalidOperation when another file is attached.
    int attachDatabase(const std::filesystem::path& file);
    // Creates a new database file and attaches it (DatabaseDuplicate when it exists).
    void createDatabase(const std::filesystem::path& file);
    // Closes the database file; no session may be inside a transaction or hold a cursor.
    void detachDatabase();
    bool isAttached() const;
    // The attached database; InvalidOperation when none is attached.
    Database& attachedDatabase();

    // Writes a consistent copy of the attached database, taken while other sessions
    // keep writing, into folder (created when missing) together with its manifest.
    void backup(const std::filesystem::path& folder, const StatusCallback& status);
    // Puts the database of the backup set in folder back as destinationFolder/fileName
    // (empty: the file name of the set). Requires no attached database. BadLogVersion
    // for a set this layer did not write; DatabaseCorrupted for a damaged one; the
    // existing file is replaced only after the new one is complete and checked.
    void restore(const std::filesystem::path& folder, const std::filesystem::path& destinationFolder, const StatusCallback& status,
                 const std::string& fileName = {});

private:
    friend class Session;
    void sessionEnded() { sessions_.fetch_sub(1); }

    InstanceOptions options_;
    int lockFd_ = -1;
    std::atomic<std::size_t> sessions_{0};
    mutable std::mutex mutex_;
    std::unique_ptr<Database> database_;
};

} // namespace esl
