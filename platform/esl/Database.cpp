/*
 * Creates, checks and opens one SQLite file and hands out its connections. A new file is built
 * under a temporary name and then goes through open like an existing one, and open verifies the
 * header before a writable connection touches the file. After that, three separate mutexes guard
 * the shared state: the writer's owner, the reader pool, and the table cache. An owner keeps the
 * writer until it calls releaseWriter, while a reader goes back to the pool when its lease is
 * destroyed.
 */
#include "platform/esl/Database.h"

#include "platform/esl/Error.h"
#include "platform/esl/FileUtil.h"

#include <unistd.h>

#include <cerrno>

#include <array>
#include <cstring>
#include <fstream>

namespace esl {
namespace {

constexpr std::chrono::seconds kReaderWait{10};

// Reads four bytes, most significant first, whatever the host's byte order: 45 53 4C 31 (hex)
// gives 0x45534C31, which is kApplicationId. The caller guarantees that four bytes are readable at
// p.
std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

} // namespace

void Database::checkHeader(const std::filesystem::path& file)
{
    std::error_code ec;
    // With ec passed in, a path that cannot be examined counts as missing instead of raising a
    // filesystem_error.
    if (!std::filesystem::is_regular_file(file, ec))
        throw Error(err::FileNotFound, "Database file \"" + file.string() + "\" does not exist");
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        throw Error(err::DatabaseCorrupted, "Database file \"" + file.string() + "\" is too short to be a database");
    static const char magic[] = "SQLite format 3";
    // sizeof includes the terminating zero, so 16 bytes are compared; the SQLite header has that
    // zero too.
    if (std::memcmp(header.data(), magic, sizeof magic) != 0)
        throw Error(err::DatabaseCorrupted, "File \"" + file.string() + "\" is not a database file");
    // SQLite keeps the application id big-endian at byte offset 68 of the header.
    if (bigEndian32(header.data() + 68) == kApplicationId)
        return;
    // A file that still keeps its identity in its write-ahead log (one made before the
    // identity was written first, and never checkpointed) is asked through SQLite,
    // read-only, which replays the log.
    if (std::filesystem::exists(file.string() + "-wal", ec)) {
        std::uint32_t id = 0;
        try {
            sql::Connection conn(file, SQLITE_OPEN_READONLY);
            auto& st = conn.cached("PRAGMA application_id");
            if (st.step())
                id = static_cast<std::uint32_t>(st.getInt(0));
            st.reset();
        } catch (const Error&) {
            // A failure inside SQLite counts as a foreign identity, so the caller gets the same
            // DatabaseCorrupted error below.
            id = 0;
        }
        if (id == kApplicationId)
            return;
    }
    throw Error(err::DatabaseCorrupted, "Database file \"" + file.string() + "\" was not written by this storage engine");
}

Database::Database(std::filesystem::path file, const DatabaseLimits& limits) : file_(std::move(file)), limits_(limits) {}

Database::~Database()
{
    // Closes the pooled readers here; the writer follows when the members are destroyed. Leases
    // point back to this object and must have ended before.
    std::lock_guard lock(readerMutex_);
    idleReaders_.clear();
}

std::unique_ptr<sql::Connection> Database::openConnection(bool writer, bool create)
{
    int flags = writer ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    auto conn = std::make_unique<sql::Connection>(file_, flags);
    sqlite3_busy_timeout(conn->get(), static_cast<int>(limits_.busyTimeout.count()));
    // Bounded memory for many open databases: a small page cache and no memory map.
    conn->exec("PRAGMA cache_size=-" + std::to_string(limits_.cacheKiB));
    conn->exec("PRAGMA mmap_size=0");
    if (writer) {
        // A file fresh from create is still in DELETE mode and switches to WAL here. The mode is
        // stored in the file, so readers need not set it.
        conn->exec("PRAGMA journal_mode=WAL");
        conn->exec("PRAGMA synchronous=FULL");
    } else {
        conn->exec("PRAGMA query_only=1");
    }
    return conn;
}

std::unique_ptr<Database> Database::create(const std::filesystem::path& file, const DatabaseLimits& limits)
{
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        throw Error(err::DatabaseDuplicate, "Database file \"" + file.string() + "\" already exists");
    // The file is built whole under a temporary name, with its identity and catalog in
    // the main file (no write-ahead log yet), and only then linked under its own name:
    // a crash at any point leaves either no database or a complete one.
    std::filesystem::path building = file;
    building += ".creating";
    const auto removeBuilding = [&] {
        // Besides the file itself, the names SQLite may have left next to it after a crash are
        // cleared; otherwise an old journal could be applied to the new file.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(building.string() + suffix, ec);
    };
    removeBuilding();
    try {
        {
            sql::Connection conn(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            conn.exec("PRAGMA journal_mode=DELETE");
            conn.exec("PRAGMA synchronous=FULL");
            conn.exec("BEGIN IMMEDIATE");
            conn.exec("PRAGMA application_id=" + std::to_string(kApplicationId));
            conn.exec("PRAGMA user_version=" + std::to_string(kLayerVersion));
            catalog::create(conn);
            conn.exec("COMMIT");
        }
        file::syncPath(building, false);
        // Unlike a rename, link fails when the target exists, so a file that appeared after the
        // check above is reported as a duplicate and not overwritten.
        if (::link(building.c_str(), file.c_str()) != 0) {
            const int e = errno;
            throw Error(e == EEXIST ? err::DatabaseDuplicate : err::FileAccessDenied,
                        "Cannot create database file \"" + file.string() + "\": " + std::strerror(e));
        }
        // Only the temporary name goes away; the data lives on under the linked name.
        removeBuilding();
        const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
        file::syncPath(folder, true);
        // The folder may be new as well: its own entry must last too.
        file::syncPath(folder.has_parent_path() ? folder.parent_path() : std::filesystem::path("."), true);
    } catch (...) {
        removeBuilding();
        throw;
    }
    return open(file, limits);
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& file, const DatabaseLimits& limits)
{
    // Must come first: opening the writer sets the journal mode, which could already change a file
    // that belongs to something else.
    checkHeader(file);
    std::unique_ptr<Database> db(new Database(file, limits));
    db->writer_ = db->openConnection(true, false);
    auto& st = db->writer_->cached("SELECT count(*) FROM sqlite_schema WHERE name IN ('esl_column', 'esl_index')");
    // Both catalog tables must be there, so a count of 0 or 1 is refused even though the header
    // matched.
    if (!st.step() || st.getInt(0) != 2)
        throw Error(err::DatabaseCorrupted, "Database file \"" + file.string() + "\" lacks the storage engine's catalog");
    st.reset();
    return db;
}

// An owner that holds the writer already gets it back at once. These calls are not counted: a
// single releaseWriter frees the connection however often it was acquired. owner must not be null,
// since null marks the writer as free.
sql::Connection& Database::acquireWriter(const void* owner)
{
    std::unique_lock lock(writerMutex_);
    if (writerOwner_ == owner)
        return *writer_;
    if (!writerFree_.wait_for(lock, limits_.writerWaitTime, [&] { return writerOwner_ == nullptr; }))
        throw Error(err::WriteConflict, "Timed out waiting for another transaction on \"" + file_.string() + "\"");
    writerOwner_ = owner;
    return *writer_;
}

void Database::releaseWriter(const void* owner)
{
    {
        std::lock_guard lock(writerMutex_);
        // A release by anyone but the current owner does nothing, so a late or repeated call
        // cannot take the writer from its next owner.
        if (writerOwner_ != owner)
            return;
        writerOwner_ = nullptr;
    }
    writerFree_.notify_one();
}

// The unused parameter makes callers show that they hold readerMutex_. No timer runs: idle readers
// are closed only when another one is leased or returned.
void Database::closeIdleReaders(std::unique_lock<std::mutex>&)
{
    auto now = std::chrono::steady_clock::now();
    std::erase_if(idleReaders_, [&](const IdleReader& r) { return now - r.since >= limits_.readerIdleTime; });
}

Database::ReaderLease Database::leaseReader()
{
    std::unique_lock lock(readerMutex_);
    closeIdleReaders(lock);
    // An idle reader is reused before a new one is opened, so idle and leased readers together
    // stay within maxReaders. With a limit of 2 and both leased, a third caller waits here until
    // one returns or kReaderWait runs out.
    if (!readerFree_.wait_for(lock, kReaderWait, [&] { return !idleReaders_.empty() || leasedReaders_ < limits_.maxReaders; }))
        throw Error(err::TooManyOpenTablesAndCleanupTimedOut, "Timed out waiting for a reader of \"" + file_.string() + "\"");
    // Counted before the lock is dropped, so that threads arriving during the slow open below see
    // the slot as taken.
    ++leasedReaders_;
    if (!idleReaders_.empty()) {
        // Takes the reader returned last, which lets the others grow old enough to be closed.
        auto conn = std::move(idleReaders_.back().conn);
        idleReaders_.pop_back();
        return ReaderLease(*this, std::move(conn));
    }
    lock.unlock();
    try {
        return ReaderLease(*this, openConnection(false, false));
    } catch (...) {
        // The slot goes back and a waiter is woken, or a failed open would shrink the pool for
        // good.
        lock.lock();
        --leasedReaders_;
        readerFree_.notify_one();
        throw;
    }
}

Database::ReaderLease::~ReaderLease()
{
    // A lease that was moved from holds no connection and must not be counted as returned.
    if (!conn_)
        return;
    {
        std::unique_lock lock(db_->readerMutex_);
        --db_->leasedReaders_;
        db_->idleReaders_.push_back({std::move(conn_), std::chrono::steady_clock::now()});
        db_->closeIdleReaders(lock);
    }
    db_->readerFree_.notify_one();
}

// Includes readers whose connection is still being opened, since their slot is counted first.
std::size_t Database::openReaders() const
{
    std::lock_guard lock(readerMutex_);
    return idleReaders_.size() + leasedReaders_;
}

std::shared_ptr<const catalog::TableInfo> Database::table(const std::string& name, sql::Connection& conn, bool bypass)
{
    if (bypass)
        return std::make_shared<const catalog::TableInfo>(catalog::load(conn, name));
    // Held during the load too, so threads asking for the same uncached table load it once. If the
    // load throws, nothing is cached.
    std::lock_guard lock(catalogMutex_);
    auto it = tables_.find(name);
    if (it != tables_.end())
        return it->second;
    auto info = std::make_shared<const catalog::TableInfo>(catalog::load(conn, name));
    tables_[name] = info;
    return info;
}

void Database::invalidateCatalog()
{
    std::lock_guard lock(catalogMutex_);
    // Callers that still hold a definition keep it alive through their shared_ptr; only later
    // lookups load afresh.
    tables_.clear();
}

} // namespace esl
