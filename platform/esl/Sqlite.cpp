/*
 * Wraps SQLite's prepare, bind, step and read calls in objects that free their handles when they
 * go. A Connection opens the file and hands out cached Statements; a caller binds values, steps
 * through the rows and reads columns. Errors are thrown with a code from engineCode, so callers
 * need not know SQLite's numbers.
 */
#include "platform/esl/Sqlite.h"

#include "platform/esl/Error.h"

#include <atomic>

namespace esl::sql {

int engineCode(int sqliteCode)
{
    // Extended codes come first because the low byte cannot tell them apart:
    // SQLITE_CONSTRAINT_UNIQUE is 2067 and SQLITE_CONSTRAINT_NOTNULL 1299, and both mask to 19,
    // SQLITE_CONSTRAINT.
    switch (sqliteCode) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return err::KeyDuplicate;
    case SQLITE_CONSTRAINT_NOTNULL:
        return err::NullInvalid;
    default:
        break;
    }
    switch (sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Another process (or a foreign tool) holds the database: the caller may retry.
        return err::WriteConflict;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return err::DatabaseCorrupted;
    case SQLITE_FULL:
        return err::DiskFull;
    case SQLITE_IOERR:
        return err::DiskIO;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return err::FileAccessDenied;
    case SQLITE_NOMEM:
        return err::OutOfMemory;
    case SQLITE_TOOBIG:
        return err::ColumnTooBig;
    case SQLITE_CONSTRAINT:
        return err::KeyDuplicate;
    default:
        return err::InternalError;
    }
}

void fail(int sqliteCode, sqlite3* db, const std::string& what)
{
    std::string text = what;
    // SQLite keeps one message per connection, so a call for another statement before this point
    // would replace it.
    if (db != nullptr)
        text += ": " + std::string(sqlite3_errmsg(db));
    else
        text += ": " + std::string(sqlite3_errstr(sqliteCode));
    throw Error(engineCode(sqliteCode), text);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db)
{
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        fail(sqlite3_extended_errcode(db), db, "Failed to prepare \"" + std::string(sql) + "\"");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::reset()
{
    // sqlite3_reset repeats the error of the last step, which step() has already thrown, so its
    // result is not checked. A reset alone would keep the old bindings.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }

void Statement::bindInt(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::bindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go at once. A view
    // with a null data pointer binds null, not empty text.
    int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        fail(rc, db_, "Failed to bind a text value");
}

void Statement::bindBlob(int index, const void* data, std::size_t size)
{
    // A zero-length blob must still be a blob, not null: the pointer may not be null.
    static const char empty = 0;
    int rc = sqlite3_bind_blob64(stmt_, index, size == 0 ? &empty : data, size, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc, db_, "Failed to bind a binary value");
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The code and the SQL text are taken first; the reset then ends the failed run, so the
    // statement does not stay active.
    int extended = sqlite3_extended_errcode(db_);
    std::string sql = sqlite3_sql(stmt_);
    sqlite3_reset(stmt_);
    fail(extended, db_, "Failed to run \"" + sql + "\"");
}

void Statement::run()
{
    while (step()) {
    }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::getInt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::getText(int column) const
{
    // The order matters: sqlite3_column_text may convert the value to UTF-8, and
    // sqlite3_column_bytes then gives the length after that. Null and empty text both come back as
    // an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(size));
}

std::string Statement::getBlob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(size));
}

std::string_view Statement::textView(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(size));
}

std::string_view Statement::blobView(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(size));
}

Connection::Connection(const std::filesystem::path& file, int openFlags)
{
    static std::atomic<std::uint64_t> lastSerial{0};
    serial_ = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so this rests on the
    // rule of one thread at a time.
    int rc = sqlite3_open_v2(file.c_str(), &db_, openFlags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        // A failed open may still yield a handle, which must be closed here because the destructor
        // does not run when the constructor throws.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(engineCode(rc), "Failed to open database \"" + file.string() + "\": " + text);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection()
{
    // Statements are finalized first; with some left, sqlite3_close_v2 would keep the connection
    // alive until the last of them is gone.
    cache_.clear();
    sqlite3_close_v2(db_);
}

void Connection::exec(const std::string& sql)
{
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(engineCode(sqlite3_extended_errcode(db_)), "Failed to run \"" + sql + "\": " + text);
    }
}

Statement& Connection::cached(const std::string& sql)
{
    auto it = cache_.find(sql);
    if (it == cache_.end())
        it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    // Two callers with the same SQL text share one statement, so this ends a walk that the first
    // still has in progress.
    it->second->reset();
    return *it->second;
}

} // namespace esl::sql
