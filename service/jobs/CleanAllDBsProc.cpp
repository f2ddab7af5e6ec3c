/*
 * Collects the databases named in the users' App parts, pings them one after another and passes on
 * those that answer. The user ids are read first, then one App part per user, with usersLeft_
 * counting the answers; the last answer starts the probes. From then on each ping result calls
 * checkNextDB, until no unprobed entry is left or the scan is cut. Every route ends in
 * allDBsFound, which feeds the cleanup queue or has its next run scheduled.
 */
#include "service/jobs/CleanAllDBsProc.h"

#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/jobs/GetUserCfgProc.h"
#include "servicelib/commands/CfgPartKey.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/PingPong.h"

namespace VLSvc {

using Ipc::detail::logLine;
using Ipc::detail::trace;

namespace {


std::string where(const CleanAllDBsProc::DBKey& key) { return key.first + "/" + key.second; }

} // namespace

CleanAllDBsProc::CleanAllDBsProc(DBProxies& proxies, DBProxies::HProxy& cfgDB, std::string defaultDBHost,
                                 CleanupQueueI* cleanup)
    : proxies_(proxies), cfgDB_(cfgDB), defaultDBHost_(std::move(defaultDBHost)), cleanup_(cleanup)
{
}

// shared_from_this() requires that a shared_ptr already owns the object; the command then keeps
// the scan alive.
void CleanAllDBsProc::requestIds()
{
    cfgDB_.sendCmd(std::make_shared<Ipc::DB::CfgIds>(shared_from_this(), std::string(Cfg::App::PART_NAME) + "/"));
}

void CleanAllDBsProc::visit(Ipc::DB::CfgIds& cmd)
{
    std::vector<Cfg::Id> users;
    for (const std::string& key : cmd.resp()) {
        Cfg::Id id = CfgPartKey(key).cfgId();
        if (id.valid() && id.isForUser())
            users.push_back(std::move(id));
    }
    // The count is complete before the first read is sent, so an early answer cannot bring it to
    // zero while reads are still to be requested.
    usersLeft_ = static_cast<int>(users.size());
    trace("AllDBsProc found ", usersLeft_, " user config(s) to search for existing DBs");
    // Without users no answer would ever arrive to move the scan on, so it ends here.
    if (users.empty()) {
        allDBsFound();
        return;
    }
    auto self = std::static_pointer_cast<CleanAllDBsProc>(shared_from_this());
    for (const Cfg::Id& id : users) {
        auto read = std::make_shared<GetUserCfgProc<Cfg::App>>(
            [self, id](std::unique_ptr<Cfg::App> app) { self->onUserApp(id, *app); },
            [self](const std::string& text) { self->onUserAppError(text); });
        read->requestCfg(cfgDB_, id, false);
    }
}

// Users that share a database meet in one entry. The clean flag is only ever set, so with one user
// at 0 days and another at 30 the database is cleaned, whichever answer comes first.
void CleanAllDBsProc::onUserApp(const Cfg::Id& id, const Cfg::App& app)
{
    const DBKey key{app.getDBHostPort(defaultDBHost_, false).str(), app.getDBName(id, false)};
    DBInfo& info = dbs_[key];
    const int days = app.field<Cfg::AppFieldIdxs::RETENTION_DAYS>().value.value;
    if (days > 0) {
        trace("AllDBsProc found user (", id.str(), ") with configured ", days,
              " retention days and will auto clean his DB ", where(key));
        info.clean = true;
    }
    // Passed on for users without retention days too, so the cleanup also knows the owners whose
    // mailings are to stay.
    if (cleanup_)
        cleanup_->storeOwnerApp(id.str(), app);
    userDone();
}

void CleanAllDBsProc::onUserAppError(const std::string& text)
{
    logLine(LogPriority::Error,
            "Failed to retrieve user config while checking all DBs. Some dbs may not be checked. ", text);
    // A failed read counts as an answer as well; without this the probes would never start.
    userDone();
}

void CleanAllDBsProc::userDone()
{
    if (--usersLeft_ <= 0)
        checkNextDB();
}

// An entry keeps NotProbed until its result is in, so this finds both the next database to probe
// and, when an answer arrives, the one it belongs to.
std::map<CleanAllDBsProc::DBKey, CleanAllDBsProc::DBInfo>::iterator CleanAllDBsProc::probed()
{
    for (auto it = dbs_.begin(); it != dbs_.end(); ++it)
        if (it->second.state == DBState::NotProbed)
            return it;
    return dbs_.end();
}

// The failed ping leads back to checkNextDB, which sees cut_ and ends the scan. If no probe is
// under way, the flag alone stops the next one.
void CleanAllDBsProc::cutProbes()
{
    std::lock_guard lock(probeMutex_);
    cut_ = true;
    if (probeConnection_)
        probeConnection_->disconnect(true);  // its commands fail on the connection's thread
}

void CleanAllDBsProc::checkNextDB()
{
    auto entry = probed();
    bool cut = false;
    {
        std::lock_guard lock(probeMutex_);
        // The last probe is over, so cutProbes must no longer reach its connection.
        probeConnection_ = nullptr;
        cut = cut_;
    }
    if (entry == dbs_.end() || cut) {
        probing_ = false;
        allDBsFound();
        return;
    }
    probing_ = true;
    trace("AllDBsProc checking db exists for ", where(entry->first));
    // Connecting may block, so it is done without probeMutex_; cutProbes can then set its flag
    // meanwhile.
    try {
        entry->second.handle =
            proxies_.getProxy(Ipc::HostPort(entry->first.first, true, Config::DEF_DB_PORT), entry->first.second, false);
    } catch (const std::exception& e) {
        logLine(LogPriority::Info, "Error connecting to database. ", e.what());
        // The state must change before the next call, or probed() would return the same entry
        // again without end.
        markFailed(entry);
        checkNextDB();
        return;
    }
    {
        // Testing the flag and publishing the connection under one lock leaves no gap: either
        // cutProbes finds the connection, or its flag is seen here.
        std::lock_guard lock(probeMutex_);
        cut = cut_;
        if (!cut)
            probeConnection_ = entry->second.handle.proxy();
    }
    if (cut) {
        // Cut while the connection was being made: the scan ends without this probe.
        probing_ = false;
        allDBsFound();
        return;
    }
    entry->second.handle.sendCmd(std::make_shared<Ipc::PingPong>(shared_from_this()));
}

void CleanAllDBsProc::visit(Ipc::PingPong& ping)
{
    auto entry = probed();
    if (entry == dbs_.end())
        return;
    if (ping.connIsAlive())
        entry->second.state = DBState::Exists;
    else
        markFailed(entry);
    checkNextDB();
}

void CleanAllDBsProc::markFailed(std::map<DBKey, DBInfo>::iterator entry)
{
    entry->second.state = DBState::Unreachable;
    trace("AllDBsProc initial connection to ", where(entry->first), " failed. The db will not be checked");
}

bool CleanAllDBsProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    auto entry = probed();
    // probing_ tells whose connection failed. During a probe only that database is given up;
    // before the probes it is the configuration database, and the whole scan ends.
    if (probing_ && entry != dbs_.end()) {
        markFailed(entry);
        checkNextDB();
        return false;
    }
    logLine(LogPriority::Error, "AllDBsProc failed connection to config db. No user dbs will be checked. ", text);
    // An incomplete set of users is not acted on. allDBsFound still runs with the empty map, so
    // that the cleanup gets its next run scheduled.
    dbs_.clear();
    allDBsFound();
    return false;
}

void CleanAllDBsProc::onDBFound(const std::string&, const std::string&) {}

void CleanAllDBsProc::allDBsFound()
{
    logLine(LogPriority::Info, "User configuration tree contains ", dbs_.size(), " db(s) to inspect");
    bool queued = false;
    for (auto& [key, info] : dbs_) {
        if (info.state != DBState::Exists)
            continue;
        trace("AllDBsProc checking ", where(key));
        // The probe's connection is given back before the database is handed on.
        info.handle.release();
        if (info.clean && cleanup_) {
            cleanup_->addDB(key.first, key.second);
            queued = true;
        }
        onDBFound(key.first, key.second);
    }
    // Also reached when databases exist but none qualifies, for instance one that answers without
    // retention days and one with them that is unreachable.
    if (!queued && cleanup_)
        cleanup_->scheduleNextUnlessStopping();
}

} // namespace VLSvc
