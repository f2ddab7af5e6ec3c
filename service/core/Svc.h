#pragma once

#include "service/core/CriticalOpWatchdog.h"
#include "service/core/SvcStateChangeI.h"
#include "servicelib/commands/DiscoveryBase.h"
#include "shared/foundation/Service.h"

#include <boost/filesystem/path.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ipc {
class Listener;
}

namespace VLSvc {

class Config;
class InitDBsProc;
class DBProxies;
class DBCleanup;
class AutoProcessor;
class CfgUpdater;
class DelaySubmit;
class Uploader;
class SrvCfgChanger;
class StatusUpdater;

// The service ("Vellomar Service") under the service frame. Each pass of svcMain is one
// start (the service record is awaited under a watchdog), one run (until a stop or
// restart is requested) and one tear-down (the components are asked to stop in
// registration order, then waited for in reverse order under a second watchdog). A
// restart builds the configuration and every component anew, except the command server
// and the database connection cache, which live until the final stop.
//
// Every component other than the configuration reaches the configuration, the cache and
// the other components through this object.
class Svc : public Service::I {
public:
    enum State : int { Running = 0, RestartRequested = 1, StopRequested = 2 };

    // The number of positions of the component list.
    static constexpr std::size_t COMPONENT_POSITIONS = 9;

    struct Options {
        // Empty: <system folder>/<program name>.json.
        boost::filesystem::path configFile;
        // Where the discovery responder listens (default: the discovery's own groups and
        // port on the default interface).
        Ipc::DiscoveryOptions discoveryIpv4;
        Ipc::DiscoveryOptions discoveryIpv6;
        std::chrono::milliseconds startLimit = CriticalOpWatchdog::START_LIMIT;
        std::chrono::milliseconds tearDownLimit = CriticalOpWatchdog::TEAR_DOWN_LIMIT;
    };

    Svc();
    explicit Svc(Options options);
    ~Svc() override;

    // Builds the configuration from its file and logs it; always true.
    bool init4Upkeep() override;
    // Builds the configuration, the cache (first time) or points it at the new
    // configuration, asks for the service record, makes the command server (first
    // time) and the other components. False, after one log line, when that failed.
    bool initSvc() override;
    // Runs passes until a stop, or a restart whose initSvc failed; then ends the command
    // server, the internet client and the cache.
    void svcMain() override;
    // The frame's stop: requestStop(false).
    void stopSvc() override;
    const std::string& svcName() const override;
    const std::string& svcDescription() const override;

    // Asks for a stop, or a restart; the later request wins. Any thread; never blocks
    // on the components.
    void requestStop(bool restart);
    // Starts the check of every user mailing database after a start.
    void startInitDBs();

    // Runs action under the service mutex when no stop or restart is requested.
    bool ifRunning(const std::function<void()>& action);

    State state() const noexcept { return static_cast<State>(state_.load()); }
    Config& config() { return *config_; }
    DBProxies& proxies() { return *proxies_; }
    Ipc::Listener& listener() { return *listener_; }
    SrvCfgChanger& srvCfgChanger() { return *srvCfgChanger_; }
    // Null while the components are not built.
    CfgUpdater* cfgUpdater() { return cfgUpdater_.get(); }
    AutoProcessor* autoProcessor() { return autoProcessor_.get(); }
    DelaySubmit* delaySubmit() { return delaySubmit_.get(); }
    // Asks the uploader (position 3) to look for queued mailings in the database.
    void checkUploads(const std::string& address, const std::string& db);
    // Null while the components are not built.
    Uploader* uploader() { return uploader_.get(); }
    StatusUpdater* statusUpdater() { return statusUpdater_.get(); }
    DBCleanup* dbCleanup() { return dbCleanup_.get(); }
    const Options& options() const noexcept { return options_; }

protected:
    // Makes the components rebuilt at every start, each replacing the previous one.
    // Throws when one cannot be made.
    virtual void makeComponents();
    // Destroys them after the tear-down, in the service's order.
    virtual void destroyComponents();

private:
    // The components in registration order; positions not built are null.
    std::array<SvcStateChangeI*, COMPONENT_POSITIONS> registrationOrder() const;
    // One start, run and tear-down.
    void runPass();
    void tearDown(std::unique_lock<std::mutex>& lock);
    // Called once, when the passes are over.
    void finalStop();
    // The start-up scan's per-database step: the mailing components look at the database.
    void checkFoundDB(const std::string& hostPort, const std::string& dbName);
    bool initDBsRunning();

    const Options options_;

    std::unique_ptr<Config> config_;
    // Configurations whose record load never ended: the late reply still writes into
    // them, so they stay until the cache (which delivers it) has stopped.
    std::vector<std::unique_ptr<Config>> retiredConfigs_;
    bool recordPending_ = false;
    std::unique_ptr<DBProxies> proxies_;
    std::shared_ptr<Ipc::Listener> listener_;
    std::unique_ptr<CfgUpdater> cfgUpdater_;
    std::unique_ptr<Uploader> uploader_;
    std::shared_ptr<StatusUpdater> statusUpdater_;
    std::unique_ptr<SrvCfgChanger> srvCfgChanger_;
    std::shared_ptr<AutoProcessor> autoProcessor_;
    std::shared_ptr<DelaySubmit> delaySubmit_;
    std::shared_ptr<DBCleanup> dbCleanup_;
    // The first start downloads the configuration before the user databases are checked.
    bool firstPass_ = true;

    // Guards the component list, the state transitions and the run phase's wait.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SvcStateChangeI*> components_;
    std::atomic<int> state_{Running};

    // The running start-up scan of the user databases; it clears itself when it ends.
    // Its own mutex: the tear-down waits for it while holding the service mutex.
    std::mutex initDBsMutex_;
    std::shared_ptr<InitDBsProc> initDBs_;
};

} // namespace VLSvc
