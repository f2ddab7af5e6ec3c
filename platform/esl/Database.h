#pragma once

#include "platform/esl/Catalog.h"
#include "platform/esl/Sqlite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// One database file of an instance: a single writer connection that sessions take in
// turn (so writers of this process queue instead of conflicting), a small pool of reader
// connections for reads outside a transaction, and the cache of table definitions.
// Sessions and cursors reach it through their instance; callers use those classes.
namespace esl {

// Values that identify a file written by this layer (see docs/formats/esl.md).
inline constexpr std::uint32_t kApplicationId = 0x45534C31; // "ESL1"
inline constexpr int kLayerVersion = 1;

struct DatabaseLimits {
    std::size_t maxReaders = 2;
    std::chrono::milliseconds readerIdleTime{30000};
    std::chrono::milliseconds writerWaitTime{30000};
    std::chrono::milliseconds busyTimeout{2000};
    int cacheKiB = 256;
};

class Database {
public:
    // Creates a new file (DatabaseDuplicate when it exists) or opens an existing one
    // (FileNotFound when missing, DatabaseCorrupted when it is not a file of this layer;
    // a refused file is not written to).
    static std::unique_ptr<Database> create(const std::filesystem::path& file, const DatabaseLimits& limits);
    static std::unique_ptr<Database> open(const std::filesystem::path& file, const DatabaseLimits& limits);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Checks the fixed header of a file without opening it with SQLite: throws
    // DatabaseCorrupted (or FileNotFound) naming the file.
    static void checkHeader(const std::filesystem::path& file);

    // Exclusive use of the writer connection by one owner; waits at most writerWaitTime,
    // then throws WriteConflict so that the caller's retry takes over.
    sql::Connection& acquireWriter(const void* owner);
    void releaseWriter(const void* owner);

    // A reader connection for the lease's life.
    class ReaderLease {
    public:
        ReaderLease(Database& db, std::unique_ptr<sql::Connection> conn) : db_(&db), conn_(std::move(conn)) {}
        ReaderLease(ReaderLease&&) = default;
        ~ReaderLease();
        sql::Connection& conn() { return *conn_; }

    private:
        Database* db_;
        std::unique_ptr<sql::Connection> conn_;
    };
    ReaderLease leaseReader();
    std::size_t openReaders() const;

    // Counts commits, so that cursors know when rows they hold may be out of date.
    std::uint64_t commitCount() const { return commits_.load(std::memory_order_acquire); }
    void noteCommit() { commits_.fetch_add(1, std::memory_order_acq_rel); }

    // The definition of a table as conn sees it; cached unless bypass is set (a session
    // that changed the definition in its open transaction reads its own version).
    std::shared_ptr<const catalog::TableInfo> table(const std::string& name, sql::Connection& conn, bool bypass);
    void invalidateCatalog();

private:
    Database(std::filesystem::path file, const DatabaseLimits& limits);
    std::unique_ptr<sql::Connection> openConnection(bool writer, bool create);
    void closeIdleReaders(std::unique_lock<std::mutex>& lock);

    std::filesystem::path file_;
    DatabaseLimits limits_;
    std::unique_ptr<sql::Connection> writer_;

    std::mutex writerMutex_;
    std::condition_variable writerFree_;
    const void* writerOwner_ = nullptr;

    struct IdleReader {
        std::unique_ptr<sql::Connection> conn;
        std::chrono::steady_clock::time_point since;
    };
    mutable std::mutex readerMutex_;
    std::condition_variable readerFree_;
    std::vector<IdleReader> idleReaders_;
    std::size_t leasedReaders_ = 0;

    std::atomic<std::uint64_t> commits_{0};

    std::mutex catalogMutex_;
    std::map<std::string, std::shared_ptr<const catalog::TableInfo>> tables_;
};

} // namespace esl
