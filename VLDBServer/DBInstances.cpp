/*
 * Keeps one engine instance per open database in a table and hands out sessions and maintenance
 * access to it. A session request reuses the open instance or opens one, within a budget set by
 * MaxActiveDBs and the descriptor limit. Releasing a session only lowers a count; idle instances
 * are closed later by a sweep that runs inside session requests. Maintenance marks the record with
 * an operation, which holds off other maintenance and, for restore and migration, new sessions
 * too. One recursive mutex guards the table; private helpers rely on their caller holding it.
 */
#include "VLDBServer/DBInstances.h"

#include "VLDBServer/DBExc.h"
#include "outside/libVLDB/Monitor.h"
#include "shared/foundation/Log.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#define DB_UNIT "DBInstances"

namespace {

constexpr std::time_t SWEEP_INTERVAL_SECS = 13;

// Holds a pointer rather than the table itself, so that shutdown() can end the table before the
// process exits and a later inst() can build a new one.
std::unique_ptr<DBInstances>& singleton()
{
    static std::unique_ptr<DBInstances> table;
    return table;
}

// Reason None means that no maintenance is running and connected sessions are what blocks the
// caller: tryAcquireExclusive returns it when the session count is above zero. The open
// parenthesis is closed by the waiting loop, which appends the elapsed count.
const char* busyText(DBInstances::MaintenanceOp reason)
{
    switch (reason) {
    case DBInstances::MaintenanceOp::None:
        return "Waiting for all clients connected to the database to exit (";
    case DBInstances::MaintenanceOp::Backup:
        return "Backup already in progress. Waiting for it to finish (";
    case DBInstances::MaintenanceOp::Cleanup:
        return "Cleanup already in progress. Waiting for it to finish (";
    case DBInstances::MaintenanceOp::Restore:
        return "Restore already in progress. Waiting for it to finish (";
    case DBInstances::MaintenanceOp::Migration:
        return "Migration already in progress. Waiting for it to finish (";
    }
    return "";
}

void trace(const std::string& text)
{
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << text;
    }
}

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text;
}

// The engine code an error carries; the server's own code for any other error.
std::int32_t errorCode(const std::exception& e)
{
    if (const auto* engine = dynamic_cast<const esl::Error*>(&e))
        return engine->code();
    if (const auto* own = dynamic_cast<const DB::DBExc*>(&e))
        return own->code();
    return DB::DBExc::OWN_ERROR;
}

} // namespace

// Falls back to 1024 when the limit cannot be read, and keeps the present soft limit when raising
// it fails, so the result is what the budget may count on and not what was asked for. An unlimited
// soft limit becomes the largest size_t.
std::size_t raiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit.rlim_cur);
}

// With a limit of 1024 and maxActive 200, 1024 - 64 = 960 descriptors are usable and 960 / 8 = 120
// databases fit. A limit of 64 or less leaves nothing usable, which the first test catches before
// the unsigned subtraction could wrap; the result is then still 1, so that the server can open one
// database.
std::size_t databasesWithin(std::size_t descriptorLimit, std::size_t maxActive)
{
    const std::size_t usable = descriptorLimit > DESCRIPTORS_RESERVED ? descriptorLimit - DESCRIPTORS_RESERVED : 0;
    return std::max<std::size_t>(1, std::min(maxActive, usable / DESCRIPTORS_PER_DB));
}

// The mutex must be recursive because locked methods nest: inst() holds it while the constructor
// takes it again, and shutdown() holds it while the destructor does.
std::recursive_mutex& DBInstances::tableMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

DBInstances& DBInstances::inst()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    auto& table = singleton();
    if (!table)
        table = std::make_unique<DBInstances>(DBServer::Settings::inst());
    return *table;
}

void DBInstances::shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    singleton().reset();
}

// The settings are copied into the table, so later changes to the caller's object do not reach it.
// The limit has to be raised before openLimit_ is worked out, since the budget is computed from
// the raised value.
DBInstances::DBInstances(const DBServer::Settings& settings) : settings_(settings)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    esl::setMaxInstances(settings_.MaxActiveDBs);
    descriptorLimit_ = raiseDescriptorLimit();
    openLimit_ = databasesWithin(descriptorLimit_, settings_.MaxActiveDBs);
    if (openLimit_ < settings_.MaxActiveDBs)
        logLine(LogPriority::Warning, "The descriptor limit of " + std::to_string(descriptorLimit_) + " allows only " +
                                          std::to_string(openLimit_) + " open databases, fewer than MaxActiveDBs " +
                                          std::to_string(settings_.MaxActiveDBs));
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << "DB Engine initialized\n"
                        << "\t\"" << settings_.DBRoot << "\" is the databases root\n"
                        << '\t' << settings_.MaxActiveDBs << " maximum active databases\n"
                        << '\t' << settings_.MaxActiveClientsPerDB << " maximum active clients per database\n"
                        << "\t\"" << settings_.DBFilesPrefix << "\" database file names prefix\n"
                        << "\t\"" << settings_.DBFileName << "\" database file name";
}

// Each engine instance is closed while its record is still in the table, and the emptied records
// are dropped afterwards.
DBInstances::~DBInstances()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    logLine(LogPriority::Info, "DB engine stopping gracefully");
    for (auto& [name, record] : table_)
        closeInstance(record);
    table_.clear();
}

// Fills in the engine and a new handle but leaves the session count and the operation to the
// caller. When the engine fails to start, the exception leaves before the handle is drawn, so the
// record still has no engine and no number is used up.
void DBInstances::createInstance(const std::string& name, Instance& record, std::size_t maxSessions)
{
    esl::InstanceOptions options;
    options.systemFolder = settings_.dbFolder(name);
    options.logFolder = settings_.logFolder(name);
    options.baseName = settings_.DBFilesPrefix;
    options.maxSessions = maxSessions;
    record.engine = DB_ENGINE(std::make_unique<esl::Instance>(options));
    record.handle = nextHandle_++;
    trace("DBInstances: Instance I:" + std::to_string(record.handle) + " created for " + settings_.dbFolder(name));
}

// The record is put back to its initial state but not removed from the table. Callers either erase
// it next or, as tryAcquireExclusive does, fill the same entry again with createInstance.
void DBInstances::closeInstance(Instance& record)
{
    trace("DBInstances: closing instance for I:" + std::to_string(record.handle));
    try {
        record.engine.reset();
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Close instance failed for I:" + std::to_string(record.handle) +
                                          " error code:" + std::to_string(errorCode(e)) + " " + e.what());
    }
    record = Instance();
}

// Backup and cleanup let new sessions in, because they share the instance with clients. Restore
// and migration do not, as they work on an instance of their own.
std::unique_ptr<esl::Session> DBInstances::beginSession(Instance& record)
{
    if (record.operation == MaintenanceOp::Restore || record.operation == MaintenanceOp::Migration)
        throw DB::DBExc(std::string("Database ") + (record.operation == MaintenanceOp::Restore ? "restore" : "migration") +
                        " in progress.");
    auto session = DB_ENGINE(record.engine->beginSession());
    // Counted only after the engine has begun the session, so a failed begin leaves the count
    // unchanged and the instance can still be swept.
    ++record.sessions;
    trace("DBInstances: New session S:" + std::to_string(session->id()) + " created for I:" + std::to_string(record.handle) +
          ". " + std::to_string(record.sessions) + " instance session(s)");
    return session;
}

// An instance is dormant only when both conditions hold: a backup with no clients left has zero
// sessions but still uses the engine. Erasing returns the next iterator, which keeps the loop
// valid while entries disappear.
void DBInstances::sweepDormant()
{
    for (auto it = table_.begin(); it != table_.end();) {
        Instance& record = it->second;
        if (record.sessions == 0 && record.operation == MaintenanceOp::None) {
            trace("DBInstances: Closing dormant instance I:" + std::to_string(record.handle));
            closeInstance(record);
            it = table_.erase(it);
        } else {
            ++it;
        }
    }
}

// This bars future requests only; an instance that is already open stays in the table with its
// sessions. A second call for the same name replaces the reason.
void DBInstances::refuse(const std::string& name, const std::string& reason)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    refused_[name] = reason;
    logLine(LogPriority::Error, "Database \"" + name + "\" is refused until an operator acts. " + reason);
}

// Called with the table lock held. The budget is checked before a database is opened,
// and the descriptors actually in use after an opening failed: either way a database
// that cannot be opened for want of descriptors is refused in words, and the server
// goes on serving the others.
void DBInstances::checkRoomForAnother() const
{
    // The count is taken from the kernel's listing and therefore includes log files, sockets and
    // the handle that reads the listing itself.
    std::size_t inUse = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++inUse;
    // Both budgets must allow one more database. With a limit of 1024, 1016 descriptors in use
    // still pass (1016 + 8 = 1024) and 1017 do not. When the listing cannot be read, the table
    // size alone decides.
    if (table_.size() < openLimit_ && (ec || inUse + DESCRIPTORS_PER_DB <= descriptorLimit_))
        return;
    throw DB::DBExc("Too many open databases: " + std::to_string(table_.size()) + " are open, " +
                    std::to_string(inUse) + " of the server's " + std::to_string(descriptorLimit_) +
                    " file descriptors are in use. Try again when other databases are closed");
}

// Called with the table lock held.
void DBInstances::checkNotRefused(const std::string& name) const
{
    if (auto it = refused_.find(name); it != refused_.end())
        throw DB::DBExc(it->second + ". The database is refused until an operator puts its files back and restarts the "
                                     "server.");
}

// Works in three locked steps: look for an open instance, sweep if due, then look again and open.
// The last step keeps the lock through the engine start and onNew, so two first requests for one
// database cannot both open it.
std::pair<std::unique_ptr<esl::Session>, DBInstances::Instance*> DBInstances::requestSession(const std::string& name,
                                                                                           const OnNewInstance& onNew)
{
    logLine(LogPriority::Info, "Requested new database session for \"" + name + "\"");
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex());
        checkNotRefused(name);
        // The common case ends here, without a sweep and without touching the descriptor budget.
        if (auto it = table_.find(name); it != table_.end())
            return {beginSession(it->second), &it->second};
    }
    const std::time_t now = std::time(nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex());
        // Sweeps when the table is three quarters full or when 13 seconds have passed since the
        // last sweep. With an openLimit_ of 10 the first test holds from 7 entries on (10 * 3 / 4
        // = 7); with a limit of 1 it gives 0 and holds each time. Sweeping before the room check
        // lets idle databases make way for the new one.
        if (table_.size() >= openLimit_ * 3 / 4 || now - lastSweep_ >= SWEEP_INTERVAL_SECS) {
            sweepDormant();
            lastSweep_ = now;
        }
    }
    Lock lock(tableMutex());
    // The lock was free between the steps, so another thread may have opened the database
    // meanwhile. Without this second look a second engine instance would be started on the same
    // folder.
    if (auto it = table_.find(name); it != table_.end())
        return {beginSession(it->second), &it->second};

    checkRoomForAnother();
    // The instance is started outside the table, so a failed start leaves no half-made entry
    // behind.
    Instance fresh;
    try {
        createInstance(name, fresh, settings_.MaxActiveClientsPerDB);
    } catch (const std::exception&) {
        // If the start failed because descriptors ran out, this throws the readable "Too many open
        // databases" error in place of the engine's; otherwise the engine error goes on to the
        // caller.
        checkRoomForAnother();
        throw;
    }
    // An unordered_map never moves its elements, so the pointer returned below survives other
    // databases being added or erased. The caller's session count keeps the sweep from erasing
    // this one.
    Instance& record = table_.emplace(name, std::move(fresh)).first->second;
    try {
        // The session lives inside the try block, so on a failure in onNew it has already ended
        // when the handler closes the instance. A session must not outlive its engine instance.
        auto session = beginSession(record);
        if (onNew)
            onNew(*record.engine, *session, lock);
        // The session is moved out to the caller, who returns it through releaseSession; only that
        // call lowers the count again.
        return {std::move(session), &record};
    } catch (...) {
        // A failed first use leaves nothing open: the next request starts afresh.
        if (auto it = table_.find(name); it != table_.end() && it->second.sessions <= 1) {
            // The entry is looked up again because onNew may already have removed it through
            // discardInstance. A count of at most 1 means that no session besides the failed first
            // one is registered, so nobody else loses the instance.
            closeInstance(it->second);
            table_.erase(it);
        }
        checkRoomForAnother();
        throw;
    }
}

// Leaves the instance open even when the count drops to zero, so that a client returning soon
// finds it ready; sweepDormant closes it later.
void DBInstances::releaseSession(const std::string& name, std::unique_ptr<esl::Session> session)
{
    logLine(LogPriority::Info, "Releasing database session for \"" + name + "\"");
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    // The id is read now because the session is gone by the time the last log line needs it. A
    // null session is logged as 0.
    const std::string sessionText = session ? std::to_string(session->id()) : "0";
    auto it = table_.find(name);
    if (it == table_.end()) {
        logLine(LogPriority::Error, "DBInstances: DB: " + name + ", Session S:" + sessionText + " released for unknown instance!!!");
        // The session must still end before anything else could end its instance.
        session.reset();
        return;
    }
    Instance& record = it->second;
    // The test keeps the unsigned count from wrapping to a huge value, which would make the
    // instance look busy for good.
    if (record.sessions > 0)
        --record.sessions;
    try {
        session.reset();
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Warning: End session failed for S:" + sessionText + " error code:" +
                                          std::to_string(errorCode(e)) + " " + e.what());
    }
    trace("DBInstances: DB: " + name + ", Session S:" + sessionText + " released for I:" + std::to_string(record.handle) +
          ". " + std::to_string(record.sessions) + " instance session(s) remaining");
}

// Takes no lock itself, since requestSession already holds it around onNew. The session ends first
// because it belongs to the instance closed after it. The failure handler in requestSession then
// finds no entry and closes nothing twice.
void DBInstances::discardInstance(const std::string& name, std::unique_ptr<esl::Session> session)
{
    session.reset();
    auto it = table_.find(name);
    if (it == table_.end())
        return;
    closeInstance(it->second);
    table_.erase(it);
}

// Connected sessions do not matter here; only another operation does, and it is returned with a
// null engine so that the caller can wait and name the reason. A database that is not open throws
// at once instead of being waited for.
std::pair<esl::Instance*, DBInstances::MaintenanceOp> DBInstances::tryAcquireOpen(const std::string& name,
                                                                                   MaintenanceOp operation)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    checkNotRefused(name);
    auto it = table_.find(name);
    if (it == table_.end())
        throw DB::DBExc("No instance exist for " + name);
    if (it->second.operation != MaintenanceOp::None)
        return {nullptr, it->second.operation};
    // The mark does two jobs: it turns away further maintenance, and it keeps sweepDormant from
    // closing the instance if the last client leaves meanwhile.
    it->second.operation = operation;
    return {it->second.engine.get(), operation};
}

// Succeeds only when the database has no sessions and no operation; it need not be open
// beforehand. The whole exchange of the old instance for the new one happens under one lock, so no
// session request can slip in between.
std::pair<esl::Instance*, DBInstances::MaintenanceOp>
DBInstances::tryAcquireExclusive(const std::string& name, MaintenanceOp operation, const OnMaintenanceInit& onInit)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    checkNotRefused(name);
    auto it = table_.find(name);
    if (it != table_.end()) {
        if (it->second.sessions > 0 || it->second.operation != MaintenanceOp::None)
            return {nullptr, it->second.operation};
        // A dormant instance may be left open from earlier clients. It is closed so that the
        // engine is started anew with the session limit chosen below.
        closeInstance(it->second);
    } else {
        it = table_.emplace(name, Instance()).first;
    }
    Instance& record = it->second;
    try {
        // With onInit, the instance is limited to the single session that the callback receives;
        // without it, the normal client limit applies.
        createInstance(name, record, onInit ? 1 : settings_.MaxActiveClientsPerDB);
        record.operation = operation;
        if (onInit) {
            // Goes to the engine directly, because the table's own beginSession refuses sessions
            // once the operation is Restore or Migration, and that mark is already set.
            auto session = DB_ENGINE(record.engine->beginSession());
            // Counted before onInit takes the session over, so that a releaseSession from inside
            // the callback finds a matching count.
            ++record.sessions;
            onInit(*record.engine, std::move(session));
        }
    } catch (...) {
        // The caller may hold the session already; it releases it, and the dormant
        // sweep closes the instance then. Never leave the database marked busy.
        if (record.sessions == 0) {
            closeInstance(record);
            table_.erase(name);
        } else {
            record.operation = MaintenanceOp::None;
        }
        throw;
    }
    return {record.engine.get(), operation};
}

// After a backup or cleanup only the mark is removed, because clients may still be using the
// shared instance. A name that is no longer in the table is ignored.
void DBInstances::releaseMaintenance(const std::string& name, MaintenanceOp operation)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    auto it = table_.find(name);
    if (it == table_.end())
        return;
    if (operation == MaintenanceOp::Backup || operation == MaintenanceOp::Cleanup) {
        it->second.operation = MaintenanceOp::None;
        return;
    }
    if (it->second.sessions > 0)
        return;
    // The maintenance instance is not passed on to clients. With the entry gone, the next
    // requestSession opens the database from the start and runs its onNew.
    closeInstance(it->second);
    table_.erase(it);
}

// Polls for access without holding the table lock while asleep, so clients can release their
// sessions and other operations can finish. Only a busy answer is retried; an exception from an
// attempt, such as a refused database, leaves the constructor immediately, with nothing acquired
// to give back.
DBInstances::InstanceForMaintenance::InstanceForMaintenance(DBInstances& table, const std::string& name,
                                                            DB::DBProgressCallback* progress, MaintenanceOp operation,
                                                            const OnMaintenanceInit& onInit)
    : table_(table), operation_(operation), name_(name)
{
    const bool shared = operation == MaintenanceOp::Backup || operation == MaintenanceOp::Cleanup;
    const std::int32_t maxWait = table.settings_.MaxWaitMaintenanceOpSecs;
    for (std::int32_t count = 1;; ++count) {
        auto [engine, reason] = shared ? table.tryAcquireOpen(name, operation) : table.tryAcquireExclusive(name, operation, onInit);
        if (engine) {
            engine_ = engine;
            return;
        }
        trace("DBInstances: InstanceForMaintenance for " + name + " can not acquire instance handle. Waiting and retrying...");
        if (progress)
            progress->checkCancelled();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Reports each second up to 9 and then each fifth: 10, 15, 20 and so on.
        if (progress && (count < 10 || count % 5 == 0))
            progress->report(0, std::string(busyText(reason)) + std::to_string(count) + "/" + std::to_string(maxWait) +
                                        "seconds passed)");
        // Checked after the sleep, so a maxWait of 30 gives 30 attempts and about 30 seconds. A
        // value of zero or less still makes one attempt.
        if (count >= maxWait)
            throw DB::DBExc("Operation timeout!");
    }
}

// The name and operation were kept as copies, so the release matches the acquisition even if the
// caller's string has changed.
DBInstances::InstanceForMaintenance::~InstanceForMaintenance()
{
    if (engine_)
        table_.releaseMaintenance(name_, operation_);
}

// Does not open the database: a monitor can only join a record that a session or maintenance has
// put into the table. Registering the same monitor twice keeps one entry, since the set compares
// the pointers.
void DBInstances::addMonitor(const std::shared_ptr<Ipc::DB::Monitor>& monitor)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    std::string name;
    try {
        name = DBServer::checkDBName(monitor->dbName());
    } catch (const DB::DBExc&) {
        // A name that fails the check is handled like a database that is not open, so the client
        // gets an answer through the monitor and no exception leaves this method.
        name.clear();
    }
    auto it = name.empty() ? table_.end() : table_.find(name);
    if (it == table_.end()) {
        monitor->onTransferError("Cannot monitor unopened database \"" + monitor->dbName() + "\"");
        return;
    }
    if (!it->second.lastActivity)
        it->second.lastActivity = std::time(nullptr);
    it->second.monitors.insert(monitor);
}

// The answer covers the whole table and not just this monitor's database, because the listener
// uses it to decide whether its one keep-alive timer can stop. It is also given when the monitor's
// own record is missing.
bool DBInstances::removeMonitor(const std::shared_ptr<Ipc::DB::Monitor>& monitor)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    std::string name;
    try {
        name = DBServer::checkDBName(monitor->dbName());
    } catch (const DB::DBExc&) {
        name.clear();
    }
    auto it = name.empty() ? table_.end() : table_.find(name);
    if (it == table_.end())
        logLine(LogPriority::Info, "Cannot remove monitor from missing instance for database \"" + monitor->dbName() + "\"");
    else
        it->second.monitors.erase(monitor);
    for (const auto& [key, record] : table_)
        if (!record.monitors.empty())
            return false;
    return true;
}

void DBInstances::pingMonitors(long period)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    const std::time_t now = std::time(nullptr);
    for (auto& [name, record] : table_) {
        // Pinged only once a whole period has passed since the last stamp: stamps have
        // a resolution of one second, so a tick after exactly period seconds may come
        // less than a period after the activity.
        if (!record.lastActivity || now - *record.lastActivity <= period)
            continue;
        // The ping counts as activity. With a period of 30 and a stamp of 100, a call at 130 does
        // nothing, a call at 131 pings and stamps 131, and the next ping is due from 162 on.
        record.lastActivity = now;
        for (const auto& monitor : record.monitors)
            monitor->ping();
    }
}

// Static because the caller already has the record from requestSession, but it still needs the
// table lock, as monitors come and go from other threads. The new stamp also puts off the next
// keep-alive ping, since the change message itself shows that the connection is alive.
void DBInstances::notifyCommit(Instance& record, const std::string& changeText)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    record.lastActivity = std::time(nullptr);
    for (const auto& monitor : record.monitors)
        monitor->onChange(Ipc::DB::Monitor::CHANGE, changeText);
}

void DBInstances::notifyRestore(Instance& record)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    record.lastActivity = std::time(nullptr);
    for (const auto& monitor : record.monitors)
        monitor->onChange(Ipc::DB::Monitor::RESTORE, std::string());
}

// Restore and migration are reported without a client count, because they shut ordinary clients
// out.
std::string DBInstances::status(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    auto it = table_.find(name);
    if (it == table_.end())
        return "not opened";
    const Instance& record = it->second;
    switch (record.operation) {
    case MaintenanceOp::None:
        return "active " + clientsText(record.sessions);
    case MaintenanceOp::Backup:
        return "backup in progress " + clientsText(record.sessions);
    case MaintenanceOp::Cleanup:
        return "cleanup in progress " + clientsText(record.sessions);
    case MaintenanceOp::Restore:
        return "restore in progress";
    case MaintenanceOp::Migration:
        return "migration in progress";
    }
    return "unknown";
}

// Includes entries created for a restore or migration, since those hold an engine instance too.
std::size_t DBInstances::openCount()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    return table_.size();
}

// Gives "(no clients connected)" for 0, "(1 client connection)" for 1 and "(3 client connections)"
// for 3.
std::string DBInstances::clientsText(std::uint64_t sessions)
{
    if (sessions == 0)
        return "(no clients connected)";
    if (sessions == 1)
        return "(1 client connection)";
    return "(" + std::to_string(sessions) + " client connections)";
}
