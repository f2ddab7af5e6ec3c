#pragma once

#include "VLDBServer/DBProgressCallback.h"
#include "VLDBServer/Settings.h"
#include "platform/esl/Instance.h"
#include "platform/esl/Session.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace Ipc::DB {
class Monitor;
}

// The engine instances of the server: one per open database, opened by the first
// session request, closed when dormant (no sessions, no maintenance), handed to backup,
// cleanup, restore and migration for maintenance, and ended at shutdown. Every record
// is guarded by one process-wide recursive table lock (tableMutex), which callbacks
// called under it may take again.
// The open-file budget of the process: raises the soft descriptor limit to the hard
// limit and returns the new soft limit.
std::size_t raiseDescriptorLimit();
// The descriptors one open database costs (engine files, readers, lock file) together
// with the client connection that keeps it open.
inline constexpr std::size_t DESCRIPTORS_PER_DB = 8;
// Descriptors kept for everything else of the process (log, listener, sockets).
inline constexpr std::size_t DESCRIPTORS_RESERVED = 64;
// How many databases a descriptor limit can carry, at most maxActive.
std::size_t databasesWithin(std::size_t descriptorLimit, std::size_t maxActive);

class DBInstances {
public:
    enum class MaintenanceOp : std::int32_t { None = 0, Backup = 1, Cleanup = 2, Restore = 3, Migration = 4 };

    struct Instance {
        std::unique_ptr<esl::Instance> engine; // null while no engine instance exists
        std::uint64_t handle = 0;              // names the engine instance in log lines
        std::uint64_t sessions = 0;
        MaintenanceOp operation = MaintenanceOp::None;
        std::set<std::shared_ptr<Ipc::DB::Monitor>> monitors;
        std::optional<std::time_t> lastActivity; // stamped by commits and pings
    };

    using Lock = std::unique_lock<std::recursive_mutex>;
    // Called with a newly opened instance and its first session, under the table lock:
    // attaches or creates the database file.
    using OnNewInstance = std::function<void(esl::Instance&, esl::Session&, const Lock&)>;
    // Called with an instance opened for exclusive maintenance and its first session,
    // which the callback takes over (and later hands back with releaseSession).
    using OnMaintenanceInit = std::function<void(esl::Instance&, std::unique_ptr<esl::Session>)>;

    static std::recursive_mutex& tableMutex();
    // The process-wide table, created on first use with DBServer::Settings::inst().
    static DBInstances& inst();
    // Takes the process-wide table out and ends every instance (server shutdown).
    static void shutdown();

    explicit DBInstances(const DBServer::Settings& settings);
    ~DBInstances();
    DBInstances(const DBInstances&) = delete;
    DBInstances& operator=(const DBInstances&) = delete;

    // A new session on the database (a normalised name), opening its instance when
    // needed; onNew then runs once with the first session. The record stays valid while
    // the caller holds the session. Fails during a restore or migration of the database.
    std::pair<std::unique_ptr<esl::Session>, Instance*> requestSession(const std::string& name, const OnNewInstance& onNew);
    void releaseSession(const std::string& name, std::unique_ptr<esl::Session> session);
    // Ends the session and the instance and forgets the database; only from inside
    // onNew (a failed database creation), where the table lock is held.
    void discardInstance(const std::string& name, std::unique_ptr<esl::Session> session);

    // Scoped maintenance access. Backup and Cleanup need the instance open and share it
    // with connected clients; Restore and Migration wait until no client is connected
    // and get an instance of their own. Waits up to MaxWaitMaintenanceOpSecs attempts one
    // second apart, reporting the reason, then throws DB::DBExc "Operation timeout!".
    class InstanceForMaintenance {
    public:
        InstanceForMaintenance(DBInstances& table, const std::string& name, DB::DBProgressCallback* progress,
                               MaintenanceOp operation, const OnMaintenanceInit& onInit);
        ~InstanceForMaintenance();
        InstanceForMaintenance(const InstanceForMaintenance&) = delete;
        InstanceForMaintenance& operator=(const InstanceForMaintenance&) = delete;

        esl::Instance* instance() const { return engine_; }

    private:
        DBInstances& table_;
        esl::Instance* engine_ = nullptr;
        MaintenanceOp operation_;
        std::string name_;
    };

    // Monitors are looked up by the normalised database name. A monitor on a database
    // that is not open fails its transfer ("Cannot monitor unopened database ...").
    // Registering stamps a database that has seen no activity yet, so that its
    // keep-alive pings start counting from then.
    void addMonitor(const std::shared_ptr<Ipc::DB::Monitor>& monitor);
    // True when no database has a monitor left.
    bool removeMonitor(const std::shared_ptr<Ipc::DB::Monitor>& monitor);
    // Pings the monitors of every database whose last activity is older than the
    // keep-alive period (seconds).
    void pingMonitors(long period);
    // Stamps the record and tells its monitors about a committed change.
    static void notifyCommit(Instance& record, const std::string& changeText);
    // Stamps the record and tells its monitors that the database is being restored.
    static void notifyRestore(Instance& record);

    // Refuses every session and maintenance of the database from now on, with reason as
    // the error (logged): a restore that could not be rolled back left it half-restored,
    // and only an operator can put its old files back. Lasts until the server restarts.
    void refuse(const std::string& name, const std::string& reason);

    // How many databases may be open at once: MaxActiveDBs, or fewer when the process's
    // descriptor limit cannot carry that many (see descriptorBudget).
    std::size_t openLimit() const { return openLimit_; }

    std::string status(const std::string& name);
    std::size_t openCount();
    static std::string clientsText(std::uint64_t sessions);

    const DBServer::Settings& settings() const { return settings_; }

private:
    std::unique_ptr<esl::Session> beginSession(Instance& record);
    void createInstance(const std::string& name, Instance& record, std::size_t maxSessions);
    void closeInstance(Instance& record);
    void sweepDormant();
    // One maintenance attempt: the engine instance, or the busy reason.
    std::pair<esl::Instance*, MaintenanceOp> tryAcquireOpen(const std::string& name, MaintenanceOp operation);
    std::pair<esl::Instance*, MaintenanceOp> tryAcquireExclusive(const std::string& name, MaintenanceOp operation,
                                                                 const OnMaintenanceInit& onInit);
    void releaseMaintenance(const std::string& name, MaintenanceOp operation);

    void checkNotRefused(const std::string& name) const;
    void checkRoomForAnother() const;

    DBServer::Settings settings_;
    std::unordered_map<std::string, Instance> table_;
    std::unordered_map<std::string, std::string> refused_;
    std::size_t openLimit_ = 0;
    std::size_t descriptorLimit_ = 0;
    std::time_t lastSweep_ = 0;
    std::uint64_t nextHandle_ = 1;
};
