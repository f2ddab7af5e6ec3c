#include "VLDBServer/DBInstances.h"

#include "VLDBServer/DBExc.h"
#include "outside/libVLDB/Monitor.h"
#include "shared/foundation/Log.h"

#include <chrono>
#include <thread>

#define DB_UNIT "DBInstances"

namespace {

constexpr std::time_t SWEEP_INTERVAL_SECS = 13;

std::unique_ptr<DBInstances>& singleton()
{
    static std::unique_ptr<DBInstances> table;
    return table;
}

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

} // namespace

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

DBInstances::DBInstances(const DBServer::Settings& settings) : settings_(settings)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    esl::setMaxInstances(settings_.MaxActiveDBs);
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << "DB Engine initialized\n"
                        << "\t\"" << settings_.DBRoot << "\" is the databases root\n"
                        << '\t' << settings_.MaxActiveDBs << " maximum active databases\n"
                        << '\t' << settings_.MaxActiveClientsPerDB << " maximum active clients per database\n"
                        << "\t\"" << settings_.DBFilesPrefix << "\" database file names prefix\n"
                        << "\t\"" << settings_.DBFileName << "\" database file name";
}

DBInstances::~DBInstances()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    logLine(LogPriority::Info, "DB engine stopping gracefully");
    for (auto& [name, record] : table_)
        closeInstance(record);
    table_.clear();
}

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

void DBInstances::closeInstance(Instance& record)
{
    trace("DBInstances: closing instance for I:" + std::to_string(record.handle));
    try {
        record.engine.reset();
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Close instance failed for I:" + std::to_string(record.handle) + " error code:" + e.what());
    }
    record = Instance();
}

std::unique_ptr<esl::Session> DBInstances::beginSession(Instance& record)
{
    if (record.operation == MaintenanceOp::Restore || record.operation == MaintenanceOp::Migration)
        throw DB::DBExc(std::string("Database ") + (record.operation == MaintenanceOp::Restore ? "restore" : "migration") +
                        " in progress.");
    auto session = DB_ENGINE(record.engine->beginSession());
    ++record.sessions;
    trace("DBInstances: New session S:" + std::to_string(session->id()) + " created for I:" + std::to_string(record.handle) +
          ". " + std::to_string(record.sessions) + " instance session(s)");
    return session;
}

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

std::pair<std::unique_ptr<esl::Session>, DBInstances::Instance*> DBInstances::requestSession(const std::string& name,
                                                                                           const OnNewInstance& onNew)
{
    logLine(LogPriority::Info, "Requested new database session for \"" + name + "\"");
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex());
        if (auto it = table_.find(name); it != table_.end())
            return {beginSession(it->second), &it->second};
    }
    const std::time_t now = std::time(nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex());
        if (table_.size() >= settings_.MaxActiveDBs * 3 / 4 || now - lastSweep_ >= SWEEP_INTERVAL_SECS) {
            sweepDormant();
            lastSweep_ = now;
        }
    }
    Lock lock(tableMutex());
    if (auto it = table_.find(name); it != table_.end())
        return {beginSession(it->second), &it->second};

    Instance fresh;
    createInstance(name, fresh, settings_.MaxActiveClientsPerDB);
    Instance& record = table_.emplace(name, std::move(fresh)).first->second;
    try {
        auto session = beginSession(record);
        if (onNew)
            onNew(*record.engine, *session, lock);
        return {std::move(session), &record};
    } catch (...) {
        // A failed first use leaves nothing open: the next request starts afresh.
        if (auto it = table_.find(name); it != table_.end() && it->second.sessions <= 1) {
            closeInstance(it->second);
            table_.erase(it);
        }
        throw;
    }
}

void DBInstances::releaseSession(const std::string& name, std::unique_ptr<esl::Session> session)
{
    logLine(LogPriority::Info, "Releasing database session for \"" + name + "\"");
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    const std::string sessionText = session ? std::to_string(session->id()) : "0";
    auto it = table_.find(name);
    if (it == table_.end()) {
        logLine(LogPriority::Error, "DBInstances: DB: " + name + ", Session S:" + sessionText + " released for unknown instance!!!");
        // The session must still end before anything else could end its instance.
        session.reset();
        return;
    }
    Instance& record = it->second;
    if (record.sessions > 0)
        --record.sessions;
    try {
        session.reset();
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Warning: End session failed for S:" + sessionText + " error code:" + e.what());
    }
    trace("DBInstances: DB: " + name + ", Session S:" + sessionText + " released for I:" + std::to_string(record.handle) +
          ". " + std::to_string(record.sessions) + " instance session(s) remaining");
}

void DBInstances::discardInstance(const std::string& name, std::unique_ptr<esl::Session> session)
{
    session.reset();
    auto it = table_.find(name);
    if (it == table_.end())
        return;
    closeInstance(it->second);
    table_.erase(it);
}

std::pair<esl::Instance*, DBInstances::MaintenanceOp> DBInstances::tryAcquireOpen(const std::string& name,
                                                                                   MaintenanceOp operation)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    auto it = table_.find(name);
    if (it == table_.end())
        throw DB::DBExc("No instance exist for " + name);
    if (it->second.operation != MaintenanceOp::None)
        return {nullptr, it->second.operation};
    it->second.operation = operation;
    return {it->second.engine.get(), operation};
}

std::pair<esl::Instance*, DBInstances::MaintenanceOp>
DBInstances::tryAcquireExclusive(const std::string& name, MaintenanceOp operation, const OnMaintenanceInit& onInit)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    auto it = table_.find(name);
    if (it != table_.end()) {
        if (it->second.sessions > 0 || it->second.operation != MaintenanceOp::None)
            return {nullptr, it->second.operation};
        closeInstance(it->second);
    } else {
        it = table_.emplace(name, Instance()).first;
    }
    Instance& record = it->second;
    try {
        createInstance(name, record, onInit ? 1 : settings_.MaxActiveClientsPerDB);
        record.operation = operation;
        if (onInit) {
            auto session = DB_ENGINE(record.engine->beginSession());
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
    closeInstance(it->second);
    table_.erase(it);
}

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
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (progress && (count < 10 || count % 5 == 0))
            progress->report(0, std::string(busyText(reason)) + std::to_string(count) + "/" + std::to_string(maxWait) +
                                        "seconds passed)");
        if (count >= maxWait)
            throw DB::DBExc("Operation timeout!");
    }
}

DBInstances::InstanceForMaintenance::~InstanceForMaintenance()
{
    if (engine_)
        table_.releaseMaintenance(name_, operation_);
}

void DBInstances::addMonitor(const std::shared_ptr<Ipc::DB::Monitor>& monitor)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    std::string name;
    try {
        name = DBServer::checkDBName(monitor->dbName());
    } catch (const DB::DBExc&) {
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
        if (!record.lastActivity || now - *record.lastActivity < period)
            continue;
        record.lastActivity = now;
        for (const auto& monitor : record.monitors)
            monitor->ping();
    }
}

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

std::size_t DBInstances::openCount()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex());
    return table_.size();
}

std::string DBInstances::clientsText(std::uint64_t sessions)
{
    if (sessions == 0)
        return "(no clients connected)";
    if (sessions == 1)
        return "(1 client connection)";
    return "(" + std::to_string(sessions) + " client connections)";
}
