#pragma once

#include "platform/esl/Schema.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace esl {

class Instance;
class Database;
class Cursor;
namespace sql {
class Connection;
}

// One engine session: the unit that owns transactions and cursors. Used by one thread at
// a time; it must not outlive its instance, and its cursors must not outlive it.
//
// Transactions nest up to kMaxTransactionLevel levels. The database's writer connection
// is taken at the first read or write inside the outermost transaction and held until it
// commits or rolls back, so writers of this process queue and never conflict; rows a
// transaction has written are invisible to other sessions until it commits. Reads outside
// a transaction see the last commit; a write outside a transaction commits at once.
class Session {
public:
    static constexpr int kMaxTransactionLevel = 7;

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A number that names the session in log lines; unique within the process.
    std::uint64_t id() const { return id_; }

    // TransTooDeep past kMaxTransactionLevel.
    void beginTransaction();
    // Commits the innermost level; the outermost commit is durable when it returns.
    // NotInTransaction without a transaction.
    void commitTransaction();
    // Rolls back the innermost level, or every level when all is set.
    void rollback(bool all = false);
    int transactionLevel() const { return level_; }

    // Opens a cursor on a table of the attached database (ObjectNotFound when missing).
    Cursor openTable(const std::string& name);
    bool hasTable(const std::string& name);
    // Creates a table with its columns and indexes (TableDuplicate when it exists).
    void createTable(const TableDef& def);

private:
    friend class Instance;
    friend class Cursor;
    Session(Instance& instance, std::uint64_t id);

    Database& database();
    // The writer connection, inside the session's transaction.
    sql::Connection& writer();
    // Runs work on the writer connection: inside the open transaction, or in one of its
    // own that commits when work returns.
    void write(const std::function<void(sql::Connection&)>& work);
    void noteWrite() { ++writes_; }
    void noteDdl() { ddl_ = true; }
    std::uint64_t writes() const { return writes_; }
    bool changedSchema() const { return ddl_; }
    void endOutermost(bool committed);

    Instance& instance_;
    std::uint64_t id_;
    int level_ = 0;
    int heldLevels_ = 0; // levels that exist in SQLite (the writer was taken)
    bool holdsWriter_ = false;
    bool ddl_ = false;
    std::uint64_t writes_ = 0;
};

} // namespace esl
