/*
 * Maps nested transactions onto the database's writer connection. level_ counts the levels the
 * caller has opened, heldLevels_ those that SQLite knows of; beginTransaction only raises the
 * first, and writer() catches up once the connection is needed. write() runs a change inside the
 * open transaction or in a short one of its own. The outermost commit or rollback ends in
 * endOutermost, which gives the writer back and drops the catalog after a schema change.
 */
#include "platform/esl/Session.h"

#include "platform/esl/Cursor.h"
#include "platform/esl/Database.h"
#include "platform/esl/Error.h"
#include "platform/esl/Instance.h"
#include "shared/foundation/Log.h"

namespace esl {
namespace {

// Level 1 is the BEGIN itself, so the names in use start at esl_level2.
std::string savepoint(int level) { return "esl_level" + std::to_string(level); }

} // namespace

Session::Session(Instance& instance, std::uint64_t id) : instance_(instance), id_(id) {}

Session::~Session()
{
    if (level_ > 0) {
        try {
            rollback(true);
        } catch (const std::exception& e) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Failed to roll back the open transaction of session S:" << id_ << ": " << e.what() << std::endl;
        }
    }
    if (holdsWriter_)
        instance_.attachedDatabase().releaseWriter(this);
    instance_.sessionEnded();
}

Database& Session::database() { return instance_.attachedDatabase(); }

sql::Connection& Session::writer()
{
    Database& db = database();
    if (!holdsWriter_) {
        sql::Connection& conn = db.acquireWriter(this);
        try {
            // IMMEDIATE takes SQLite's write lock now, so a lock held by another process shows
            // here and not at a later statement. If it fails, the writer goes back and
            // holdsWriter_ stays false, so the next call starts anew.
            conn.exec("BEGIN IMMEDIATE");
        } catch (...) {
            db.releaseWriter(this);
            throw;
        }
        holdsWriter_ = true;
        heldLevels_ = 1;
    }
    sql::Connection& conn = db.acquireWriter(this);
    // SQLite ends a transaction by itself after some failures (disk full, I/O error);
    // going on would write outside any transaction, so the caller must roll back first.
    if (sqlite3_get_autocommit(conn.get()) != 0)
        throw Error(err::RollbackRequired, "The transaction was ended by an earlier failure and must be rolled back");
    // With three levels opened before the first access, BEGIN has set heldLevels_ to 1 and this
    // loop adds esl_level2 and esl_level3.
    while (heldLevels_ < level_) {
        conn.exec("SAVEPOINT " + savepoint(heldLevels_ + 1));
        ++heldLevels_;
    }
    return conn;
}

void Session::write(const std::function<void(sql::Connection&)>& work)
{
    if (level_ > 0) {
        work(writer());
        noteWrite();
        return;
    }
    beginTransaction();
    try {
        work(writer());
        noteWrite();
        commitTransaction();
    } catch (...) {
        // A COMMIT that fails leaves level_ at 1, so this rollback still applies. Its own error is
        // swallowed so that the caller gets the first one.
        try {
            rollback(true);
        } catch (...) {
        }
        throw;
    }
}

void Session::beginTransaction()
{
    if (level_ >= kMaxTransactionLevel)
        throw Error(err::TransTooDeep, "Transactions nest at most " + std::to_string(kMaxTransactionLevel) + " levels deep");
    ++level_;
}

void Session::commitTransaction()
{
    if (level_ == 0)
        throw Error(err::NotInTransaction, "Session S:" + std::to_string(id_) + " has no transaction to commit");
    if (level_ > 1) {
        // A level that was never used has no savepoint: at level_ 3 with heldLevels_ 2, only the
        // counter falls.
        if (heldLevels_ >= level_) {
            database().acquireWriter(this).exec("RELEASE " + savepoint(level_));
            heldLevels_ = level_ - 1;
        }
        --level_;
        return;
    }
    if (holdsWriter_) {
        Database& db = database();
        sql::Connection& conn = db.acquireWriter(this);
        if (sqlite3_get_autocommit(conn.get()) != 0)
            throw Error(err::RollbackRequired, "The transaction was ended by an earlier failure and must be rolled back");
        conn.exec("COMMIT"); // a failure leaves the transaction open, as the caller expects
        db.noteCommit();
    }
    level_ = 0;
    endOutermost(true);
}

void Session::rollback(bool all)
{
    if (level_ == 0)
        throw Error(err::NotInTransaction, "Session S:" + std::to_string(id_) + " has no transaction to roll back");
    int target = all ? 0 : level_ - 1;
    ++writes_; // cursors must forget rows they read inside the rolled-back levels
    if (target > 0) {
        if (heldLevels_ > target) {
            sql::Connection& conn = database().acquireWriter(this);
            if (sqlite3_get_autocommit(conn.get()) == 0) {
                // ROLLBACK TO undoes the changes but keeps the savepoint, so RELEASE must remove
                // it. From level 3 the target is 2 and the name esl_level3.
                conn.exec("ROLLBACK TO " + savepoint(target + 1));
                conn.exec("RELEASE " + savepoint(target + 1));
            }
            heldLevels_ = target;
        }
        level_ = target;
        return;
    }
    level_ = 0;
    if (holdsWriter_) {
        sql::Connection& conn = database().acquireWriter(this);
        try {
            if (sqlite3_get_autocommit(conn.get()) == 0)
                conn.exec("ROLLBACK");
        } catch (...) {
            endOutermost(false);
            throw;
        }
    }
    endOutermost(false);
}

void Session::endOutermost(bool)
{
    if (holdsWriter_) {
        holdsWriter_ = false;
        heldLevels_ = 0;
        database().releaseWriter(this);
    }
    if (ddl_) {
        ddl_ = false;
        database().invalidateCatalog();
    }
}

Cursor Session::openTable(const std::string& name)
{
    return Cursor(*this, name);
}

bool Session::hasTable(const std::string& name)
{
    // Inside a transaction the writer also sees tables created there and not yet committed, which
    // a leased reader would not.
    if (level_ > 0)
        return catalog::exists(writer(), name);
    auto lease = database().leaseReader();
    return catalog::exists(lease.conn(), name);
}

void Session::createTable(const TableDef& def)
{
    write([&](sql::Connection& conn) {
        // Flagged before the work, so that a creation that fails halfway also drops the catalog
        // when the transaction ends.
        noteDdl();
        catalog::createTable(conn, def);
    });
}

} // namespace esl
