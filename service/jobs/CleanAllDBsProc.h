#pragma once

#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "servicelib/cfg/App.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace VLSvc {

// What a scan of the user databases hands to the database cleanup. Each call takes the
// cleanup's own lock.
class CleanupQueueI {
public:
    // The user's App part, read by this scan, replaces what the cleanup knew of that owner.
    virtual void storeOwnerApp(const std::string& userId, const Cfg::App& app) = 0;
    // An existing database that a user with retention days works with.
    virtual void addDB(const std::string& hostPort, const std::string& dbName) = 0;
    // Nothing qualified: the next weekly run is armed unless the cleanup is stopping.
    virtual void scheduleNextUnlessStopping() = 0;

protected:
    ~CleanupQueueI() = default;
};

// Finds every mailing database the users' App parts name, probes which of them exist
// (one at a time, in (host:port, name) byte order, each database once) and hands every
// existing one to onDBFound. Databases with a user whose retention_days is above 0 are
// queued for the cleanup; when none is, the cleanup's next weekly run is armed.
//
// The steps are strictly sequential (ids, then every App part, then one probe after
// the other), so the map needs no lock; only the probe under way is shared with
// cutProbes(). Held by its creator and its commands in flight.
class CleanAllDBsProc : public DBCmdProc {
public:
    enum class DBState { NotProbed, Exists, Unreachable };

    struct DBInfo {
        DBState state = DBState::NotProbed;
        DBProxies::HProxy handle;  // the probe's connection
        bool clean = false;        // a user of this database has retention days
    };
    // (host:port text, database name), compared as byte strings.
    using DBKey = std::pair<std::string, std::string>;

    // cfgDB stays owned by the caller (the derived procedure) and outlives the scan.
    // cleanup may be null (nothing is queued then).
    CleanAllDBsProc(DBProxies& proxies, DBProxies::HProxy& cfgDB, std::string defaultDBHost,
                    CleanupQueueI* cleanup);

    // Starts the scan.
    void requestIds();
    // Fails the probe under way and probes nothing more (the scan then ends with what it
    // found), so that a stop need not wait for a database server that does not answer.
    // Any thread.
    void cutProbes();

    using DBCmdProc::visit;
    void visit(Ipc::DB::CfgIds& cmd) override;
    void visit(Ipc::PingPong& ping) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    const std::map<DBKey, DBInfo>& dbs() const noexcept { return dbs_; }

protected:
    // Each existing database, in map order, at the end of the scan.
    virtual void onDBFound(const std::string& hostPort, const std::string& dbName);
    // The end of the scan: hands the existing databases on. Derived procedures call it
    // from their own.
    virtual void allDBsFound();

private:
    void onUserApp(const Cfg::Id& id, const Cfg::App& app);
    void onUserAppError(const std::string& text);
    void userDone();
    void checkNextDB();
    // The first entry not probed yet (end() when none).
    std::map<DBKey, DBInfo>::iterator probed();
    void markFailed(std::map<DBKey, DBInfo>::iterator entry);

    DBProxies& proxies_;
    DBProxies::HProxy& cfgDB_;
    const std::string defaultDBHost_;
    CleanupQueueI* const cleanup_;
    std::map<DBKey, DBInfo> dbs_;
    int usersLeft_ = 0;
    bool probing_ = false;

    std::mutex probeMutex_;
    Ipc::SvcProxy* probeConnection_ = nullptr;  // of the probe under way, while it is
    bool cut_ = false;
};

} // namespace VLSvc
