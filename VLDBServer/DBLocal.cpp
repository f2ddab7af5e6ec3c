/*
 * Opens and closes one client's view of a database: it checks the file, obtains an engine session,
 * creates or converts the tables and keeps a cursor on each. Control starts in init, which drops
 * an earlier session, requests a new one and passes on to openTables. If openTables meets the old
 * layout of "info", it hands the session back, migrates the table and calls init again, so the
 * outer call returns with the session opened by the inner one. Session and cursors live and die
 * together: disconnect ends them, and failures on the way lead to it.
 */
#include "VLDBServer/DBLocal.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/Settings.h"
#include "VLDBServer/Transaction.h"
#include "shared/foundation/Json.h"

#include <unistd.h>

#include <filesystem>

#define DB_UNIT "DBLocal"

namespace DB {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t INFO_BLOB_MAX = 10485760;

esl::TableDef infoTable()
{
    return {"info",
            {{"id", esl::ColumnType::Text, 50, true, {}},
             {"folder", esl::ColumnType::Text, 50, true, {}},
             {"status", esl::ColumnType::Long, 4, true, {}},
             {"time", esl::ColumnType::LongLong, 8, true, {}},
             {"blob", esl::ColumnType::LongBinary, INFO_BLOB_MAX, false, {}}},
            {{"idIdx", {{"id"}}, true, true}, {"fldTimeIdx", {{"folder"}, {"time", true}}, false, false}}};
}

// Must stay equal to the index of the same name in infoTable, so that migrated and new databases
// match. openTables looks for the name only, so a change to the columns here would not convert
// existing databases.
esl::IndexDef folderTimeIndex()
{
    return {"fldTimeIdx", {{"folder"}, {"time", true}}, false, false};
}

esl::TableDef metaTable()
{
    return {"meta",
            {{"id", esl::ColumnType::Text, 255, true, {}}, {"blob", esl::ColumnType::LongBinary, 0, false, {}}},
            {{"idIdx", {{"id"}}, true, true}}};
}

} // namespace

// Each path is built from the member before it, so name_, dbFolder_ and engineFile_ must keep
// their order of declaration.
DBLocal::DBLocal(const std::string& dbName, std::string peer)
    : name_(DBServer::checkDBName(dbName)),
      dbFolder_(DBServer::Settings::inst().dbFolder(name_)),
      engineFile_(dbFolder_ + DBServer::Settings::inst().DBFileName),
      peer_(std::move(peer))
{
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "New DB connection from " << peer_ << " for \"" << name_ << "\"";
}

// An exception leaving a destructor would terminate the process, so a failed disconnect is only
// logged.
DBLocal::~DBLocal()
{
    try {
        disconnect();
    } catch (const std::exception& e) {
        log(LogPriority::Error, ". Disconnect failed: " + std::string(e.what()));
    }
}

// Callers begin their text with ". " because it continues the prefix: peer P and ". Open
// succeeded, S:7" give "DB req from P. Open succeeded, S:7".
void DBLocal::log(LogPriority priority, const std::string& text) const
{
    Log::Lock lock(priority);
    lock.logStreamLine() << "DB req from " << peer_ << text;
}

void DBLocal::trace(const std::string& text) const
{
    if (g_LogVerbose)
        log(LogPriority::Trace, text);
}

std::string DBLocal::sessionText() const
{
    return std::to_string(session_ ? session_->id() : 0);
}

bool DBLocal::exists() const
{
    std::error_code ec;
    const bool found = fs::is_regular_file(engineFile_, ec);
    trace(found ? ". Found existing database in " + name_ : ". No database found in " + name_);
    return found;
}

void DBLocal::attach(esl::Instance& engine)
{
    // An instance that already has the file attached serves as well as a fresh attach, so that
    // warning is accepted.
    const int result = DB_ENGINE(engine.attachDatabase(engineFile_));
    if (result != esl::err::Success && result != esl::err::WrnDatabaseAttached)
        throw DBExc(result, DB_UNIT, __LINE__);
}

// An earlier session is closed first, even when the result is then false because the file is
// missing.
bool DBLocal::init(bool mustExist)
{
    disconnect();
    const bool found = exists();
    if (mustExist && !found)
        return false;
    if (found && ::access(engineFile_.c_str(), R_OK | W_OK) != 0)
        throw DBExc("Database file \"" + engineFile_ + "\" cannot be opened for reading and writing");

    const auto& settings = DBServer::Settings::inst();
    const std::string logFolder = settings.logFolder(name_);
    std::error_code ec;
    // Noted before the request, since afterwards a folder made by this attempt could not be told
    // from an older one.
    const bool folderExisted = fs::exists(dbFolder_, ec);
    const bool logExisted = fs::exists(logFolder, ec);
    bool created = false;
    try {
        auto [session, record] = DBInstances::inst().requestSession(
            name_, [&](esl::Instance& engine, esl::Session& first, const DBInstances::Lock&) {
                if (found) {
                    attach(engine);
                    // A creation cut between the engine file and its tables is finished
                    // now: such a database holds neither table yet.
                    if (!DB_ENGINE(first.hasTable("info")) && !DB_ENGINE(first.hasTable("meta")))
                        createTables(first);
                } else {
                    // Set before the attempt, so that a creation failing halfway is cleaned up
                    // too.
                    created = true;
                    createDatabase(engine, first);
                }
            });
        session_ = std::move(session);
        instance_ = record;
    } catch (...) {
        if (created) {
            log(LogPriority::Error, ". Failed to create new database in \"" + name_ + "\"");
            // Remove only what this attempt made: the folder may hold other data.
            if (!folderExisted) {
                fs::remove_all(dbFolder_, ec);
            } else {
                for (const char* suffix : {"", "-wal", "-shm"})
                    fs::remove(engineFile_ + suffix, ec);
            }
            // A log folder equal to the database folder was dealt with above. The error code keeps
            // a failed removal from replacing the exception rethrown below.
            if (logFolder != dbFolder_ && !logExisted)
                fs::remove_all(logFolder, ec);
        }
        throw;
    }
    // Outside the block above, so a database just created stays on disk if only opening its tables
    // fails.
    openTables();
    return session_ != nullptr;
}

void DBLocal::createDatabase(esl::Instance& engine, esl::Session& session)
{
    DB_ENGINE(engine.createDatabase(engineFile_));
    createTables(session);
    log(LogPriority::Info, ". New database created in \"" + name_ + "\"");
}

void DBLocal::createTables(esl::Session& session)
{
    // One transaction makes both tables appear together, which init relies on when it takes the
    // absence of both for an unfinished creation.
    Transaction trans(session);
    DB_ENGINE(session.createTable(infoTable()));
    DB_ENGINE(session.createTable(metaTable()));
    trans.commit();
}

void DBLocal::openTables()
{
    try {
        info_.emplace(DB_ENGINE(session_->openTable("info")));
        infoId_ = DB_ENGINE(info_->columnId("id"));
        infoFolder_ = DB_ENGINE(info_->columnId("folder"));
        infoStatus_ = DB_ENGINE(info_->columnId("status"));
        const auto time = info_->findColumn("time");
        const bool hasIndex = info_->hasIndex("fldTimeIdx");
        // Either sign marks the old layout. A migration cut after adding the column leaves time
        // present and the index missing, so the next open calls migrateOldInfoTable(false) and the
        // column is not added twice.
        if (!time || !hasIndex) {
            disconnect();
            migrateOldInfoTable(!time);
            init(false);
            return;
        }
        infoTime_ = time->id;
        infoBlob_ = DB_ENGINE(info_->columnId("blob"));
        meta_.emplace(DB_ENGINE(session_->openTable("meta")));
        metaId_ = DB_ENGINE(meta_->columnId("id"));
        metaBlob_ = DB_ENGINE(meta_->columnId("blob"));
        DB_ENGINE(meta_->setCurrentIndex(""));
    } catch (...) {
        disconnect();
        throw;
    }
    trace(". Open succeeded, S:" + sessionText());
}

void DBLocal::migrateOldInfoTable(bool addTimeColumn)
{
    log(LogPriority::Info, ". Old database detected in \"" + name_ + "\". Starting auto migration...");
    DBInstances::InstanceForMaintenance migration(
        DBInstances::inst(), name_, nullptr, DBInstances::MaintenanceOp::Migration,
        [this](esl::Instance& engine, std::unique_ptr<esl::Session> session) {
            session_ = std::move(session);
            attach(engine);
        });
    try {
        // The cursor is local to this block, so it is closed before either disconnect below hands
        // back its session.
        esl::Cursor info = DB_ENGINE(session_->openTable("info"));
        if (addTimeColumn)
            DB_ENGINE(info.addColumn({"time", esl::ColumnType::LongLong, 8, true, std::int64_t{0}}));
        try {
            info.deleteIndex("fldStaIdx");
        } catch (const esl::Error&) {
            // The index may be missing already.
        }
        const esl::ColumnId blob = DB_ENGINE(info.columnId("blob"));
        const esl::ColumnId time = DB_ENGINE(info.columnId("time"));
        DB_ENGINE(info.setCurrentIndex(""));
        for (bool on = DB_ENGINE(info.moveFirst()); on; on = DB_ENGINE(info.moveNext())) {
            const esl::Bytes bytes = DB_ENGINE(info.retrieveBinary(blob));
            if (bytes.empty())
                continue;
            const json::Object obj = json::strToObject(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const json::Value received = obj["received"];
            // A blob with "received": 1700000000 sets time to 1700000000. A missing or non-integer
            // value counts as 0 and leaves the row as it is.
            const std::int64_t value = received.isInt() ? received.asInt() : 0;
            if (value == 0)
                continue;
            DB_ENGINE(info.prepareUpdate(esl::UpdateKind::Replace));
            DB_ENGINE(info.setLongLong(time, value));
            DB_ENGINE(info.update());
        }
        // Created last, because openTables takes this index as the sign of a finished migration;
        // made earlier, it would hide rows not yet filled in.
        DB_ENGINE(info.createIndex(folderTimeIndex()));
    } catch (...) {
        disconnect();
        throw;
    }
    disconnect();
    log(LogPriority::Info, ". Old database migrated \"" + name_ + "\"");
}

// May be called repeatedly: without a session it only clears instance_ and returns false. The
// trace comes first because it reads the session's id, and the cursors go before the session they
// were opened on.
bool DBLocal::disconnect()
{
    instance_ = nullptr;
    if (!session_)
        return false;
    trace(". Disconnecting S:" + sessionText());
    info_.reset();
    meta_.reset();
    DBInstances::inst().releaseSession(name_, std::move(session_));
    return true;
}

} // namespace DB
