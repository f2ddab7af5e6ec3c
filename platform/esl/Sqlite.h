#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// Thin RAII over the SQLite C interface, private to the storage-engine layer. Every
// failure is turned into an esl::Error with the engine code that matches its cause.
namespace esl::sql {

// The engine code for an (extended) SQLite result code.
int engineCode(int sqliteCode);
[[noreturn]] void fail(int sqliteCode, sqlite3* db, const std::string& what);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Resets the statement and clears its bindings; call before binding anew.
    void reset();
    void bindNull(int index);
    void bindInt(int index, std::int64_t value);
    void bindText(int index, std::string_view value);
    void bindBlob(int index, const void* data, std::size_t size);
    // True while a row is available; false at the end. Errors throw.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    std::int64_t getInt(int column) const;
    std::string getText(int column) const;
    std::string getBlob(int column) const;
    // The value's bytes inside SQLite, valid until the next step or reset.
    std::string_view textView(int column) const;
    std::string_view blobView(int column) const;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One SQLite connection with its own cache of prepared statements. Used by one thread
// at a time; the owner decides which.
class Connection {
public:
    Connection(const std::filesystem::path& file, int openFlags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    // A number no other connection of the process carries, before or after.
    std::uint64_t serial() const { return serial_; }
    void exec(const std::string& sql);
    // A prepared statement kept for the connection's life (its address too), reset
    // before it is returned.
    Statement& cached(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
    std::uint64_t serial_;
    std::map<std::string, std::unique_ptr<Statement>> cache_;
};

} // namespace esl::sql
