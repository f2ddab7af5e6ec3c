#pragma once

#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"
#include "service/jobs/CleanAllDBsProc.h"
#include "servicelib/cfg/App.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace svc {
class ClockTimer;
}

namespace VLSvc {

class Config;
class CleanupPass;

// Removes old mailings from the users' mailing databases and then has the database
// server delete the page data no remaining mailing uses. A run scans the user
// databases, queues those with a user whose retention_days is above 0 and cleans them
// one after the other in (host:port, name) order. Runs come weekly (configured weekday
// and hour, local time), on request, and after a start-up scan that queued databases.
class DBCleanup : public SvcStateChangeI, public CleanupQueueI, public std::enable_shared_from_this<DBCleanup> {
public:
    // The one answer of a requested run: "" on success, else what went wrong.
    using ReplyFn = std::function<void(const std::string& text)>;
    using DBKey = CleanAllDBsProc::DBKey;

    static constexpr const char* ALREADY_RUNNING_TEXT = "DB cleanup already in progress";
    static constexpr const char* NO_USERS_TEXT = "Failed to get user cfg or cfg without users";
    static constexpr const char* INTERRUPTED_TEXT = "Auto DB cleanup interrupted. Service stopping";

    DBCleanup(const Config& cfg, DBProxies& proxies);
    ~DBCleanup() override;

    // Starts a run; reply (may be empty) gets the run's one answer.
    void start(ReplyFn reply = nullptr);

    // CleanupQueueI, for the scans.
    void storeOwnerApp(const std::string& userId, const Cfg::App& app) override;
    void addDB(const std::string& hostPort, const std::string& dbName) override;
    void scheduleNextUnlessStopping() override;

    const char* name() const override { return "DBCleanup"; }
    bool requestStop() override;
    void waitStopped() override;

    // --- For the pass over one database -------------------------------------------
    // The owner's App part when a scan or a pass read it.
    std::unique_ptr<Cfg::App> ownerApp(const std::string& ownerId);
    // Keeps a pass's read unless the owner's entry holds one already.
    void storeOwnerAppIfNone(const std::string& ownerId, const Cfg::App& app);
    // Sends through the connection of the database being cleaned.
    void sendToDB(std::shared_ptr<Ipc::CmdI> cmd);
    // Reads the owner's App part (with inherited values) from the configuration database.
    void readOwnerApp(const std::string& ownerId, std::function<void(std::unique_ptr<Cfg::App>)> onApp,
                      std::function<void(const std::string&)> onError);
    // The pass over the first queued database ended.
    void passFinished(const std::string& dbName);

    bool runInProgress();

private:
    class CollectDBsProc;

    // All under mutex_.
    bool running() const { return !queue_.empty() || collecting_ != nullptr; }
    void cancelTimer();
    void cleanNextDB();
    void replyPending(const std::string& text);
    void scheduleNext();
    void openCfgDB();
    void onTimer();
    void scanEnded(const CleanAllDBsProc& scan);

    const Config& cfg_;
    DBProxies& proxies_;
    std::mutex mutex_;
    DBProxies::HProxy db_;
    DBProxies::HProxy cfgDB_;
    std::shared_ptr<svc::ClockTimer> timer_;
    std::set<DBKey> queue_;
    std::unordered_map<std::string, Cfg::App> owners_;
    std::shared_ptr<CollectDBsProc> collecting_;
    ReplyFn waiting_;
};

} // namespace VLSvc
