/*
 * Runs the service as a series of passes within one process: a pass waits for the service record,
 * starts the components, blocks until a stop or restart is requested and takes the components down
 * again. A restart gets a new configuration and new components, while the listener and the
 * database proxies live on. The request is kept in state_, which ends the waits; mutex_ guards the
 * list of registered components, and cv_ wakes the main thread. initSvc must have succeeded before
 * svcMain is called, since a pass uses the configuration, proxies and listener without testing
 * them.
 */
#include "service/core/Svc.h"

#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/InitDBsProc.h"
#include "service/core/Listener.h"
#include "service/jobs/AutoProcessor.h"
#include "service/jobs/DBCleanup.h"
#include "service/jobs/DelaySubmit.h"
#include "service/jobs/CfgUpdater.h"
#include "service/jobs/Uploader.h"
#include "service/jobs/SrvCfgChanger.h"
#include "service/jobs/StatusUpdater.h"
#include "service/jobs/TempSweep.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/Log.h"
#include "shared/inet/ThreadInet.h"

#include <thread>
#include <utility>

namespace VLSvc {

namespace {

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

void trace(const std::string& text)
{
    if (g_LogVerbose)
        logLine(LogPriority::Trace, text);
}

const char* requestWord(bool restart) { return restart ? "restart" : "stop"; }

} // namespace

Svc::Svc() : Svc(Options()) {}

Svc::Svc(Options options) : options_(std::move(options)) {}

Svc::~Svc()
{
    // Only after a pass that ended by an exception is anything left here.
    components_.clear();
    if (listener_)
        listener_->shutdown();
    listener_.reset();
    if (proxies_)
        proxies_->stop();
    // A configuration's unfinished record load gives its connection back to the cache:
    // the configurations go before the cache does.
    retiredConfigs_.clear();
    config_.reset();
}

const std::string& Svc::svcName() const
{
    static const std::string name = "Vellomar Service";
    return name;
}

const std::string& Svc::svcDescription() const
{
    static const std::string description =
        "Provides configuration, update and reliable upload services to Lettrove clients.";
    return description;
}

bool Svc::init4Upkeep()
{
    // The new configuration is built completely before the old one is touched, so a constructor
    // that throws leaves the members as they were.
    auto fresh = options_.configFile.empty() ? std::make_unique<Config>() : std::make_unique<Config>(options_.configFile);
    // A configuration whose record was requested but not read may still have its load under way,
    // so it is parked here; otherwise the assignment below destroys it.
    if (config_ && recordPending_)
        retiredConfigs_.push_back(std::move(config_));
    recordPending_ = false;
    config_ = std::move(fresh);
    logLine(LogPriority::Info, "Local Svc Config:\n" + config_->print());
    return true;
}

bool Svc::initSvc()
{
    try {
        Service::I::initSvc();
        if (proxies_)
            proxies_->setConfig(*config_);
        else
            proxies_ = std::make_unique<DBProxies>(*config_);
        // Only the request is made here. runPass waits for the record, after the components have
        // been made.
        config_->requestSvcRecord(*proxies_);
        recordPending_ = true;
        if (!listener_) {
            // The first start of this process: no upload runs yet, so whatever uploads
            // left in the folder of temporary files is from a run that was cut off.
            removeStaleUploadFiles(Platform::inst().vellomarSystemConfigDir() / "Tmp");
            listener_ = std::make_shared<Ipc::Listener>(*this, options_.discoveryIpv4, options_.discoveryIpv6);
        }
        makeComponents();
        return true;
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, std::string("Service initialization failed. ") + e.what());
    } catch (...) {
        logLine(LogPriority::Error, "Service initialization failed with unknow error");
    }
    return false;
}

void Svc::makeComponents()
{
    // CfgUpdater, Uploader, StatusUpdater, AutoProcessor, SrvCfgChanger, DelaySubmit and
    // DBCleanup are made here, in this order, as they are added.
    cfgUpdater_ = std::make_unique<CfgUpdater>(*config_, *proxies_, [this] {
        // srvCfgChanger_ is made later than the updater that holds this hook, so until then a
        // default queue state is reported.
        return srvCfgChanger_ ? srvCfgChanger_->queueState() : SrvCfgChanger::QueueState{};
    });
    uploader_ = std::make_unique<Uploader>(
        *config_, *proxies_,
        UploaderHooks{.requestSvcStop = [this](bool restart) { requestStop(restart); },
                      .checkStatusIfNotQueued = [this](const std::string& dbServer, const std::string& dbName) {
                          if (statusUpdater_)
                              statusUpdater_->checkDBIfNotQueued(dbServer, dbName);
                      }});
    statusUpdater_ = std::make_shared<StatusUpdater>(*config_, *proxies_);
    autoProcessor_ = std::make_shared<AutoProcessor>(
        *config_, *proxies_,
        AutoProcessor::Links{[this](const std::string& address, const std::string& db) { checkUploads(address, db); },
                             [this](const std::string& address, const std::string& db) {
                                 if (delaySubmit_)
                                     delaySubmit_->checkDB(address, db);
                             }});
    srvCfgChanger_ = std::make_unique<SrvCfgChanger>(*config_, *proxies_);
    delaySubmit_ = std::make_shared<DelaySubmit>(
        *config_, *proxies_, [this](const std::string& address, const std::string& db) { checkUploads(address, db); });
    dbCleanup_ = std::make_shared<DBCleanup>(*config_, *proxies_);
}

void Svc::destroyComponents()
{
    // In this order: StatusUpdater, Uploader, CfgUpdater, AutoProcessor, SrvCfgChanger,
    // DelaySubmit, DBCleanup.
    statusUpdater_.reset();
    uploader_.reset();
    cfgUpdater_.reset();
    autoProcessor_.reset();
    srvCfgChanger_.reset();
    delaySubmit_.reset();
    dbCleanup_.reset();
}

// AutoProcessor and DelaySubmit call this through their hooks. They are made after the uploader
// and released after it, so the pointer is tested: once the uploader is gone the call does
// nothing.
void Svc::checkUploads(const std::string& address, const std::string& db)
{
    if (uploader_)
        uploader_->checkDB(address, db);
}

// The positions set the order of work: stops are requested from front to back, but tearDown waits
// from the back, so DBCleanup is waited for first and the Listener last.
std::array<SvcStateChangeI*, Svc::COMPONENT_POSITIONS> Svc::registrationOrder() const
{
    return {
        listener_.get(),  // 1 Listener
        cfgUpdater_.get(),  // 2 CfgUpdater
        uploader_.get(),  // 3 Uploader
        statusUpdater_.get(),  // 4 StatusUpdater
        config_.get(),    // 5 Config
        autoProcessor_.get(),  // 6 AutoProcessor
        srvCfgChanger_.get(),  // 7 SrvCfgChanger
        delaySubmit_.get(),  // 8 DelaySubmit
        dbCleanup_.get(),  // 9 DBCleanup
    };
}

void Svc::svcMain()
{
    try {
        for (;;) {
            // The first pass uses what the caller's initSvc made; the loop calls initSvc only for
            // a restart. If that fails, the loop ends and finalStop runs as after a stop.
            runPass();
            // A stop that came during the re-initialisation stays a stop: the next pass
            // sees it at once and ends.
            if (state_.load() != RestartRequested || !initSvc())
                break;
            int restart = RestartRequested;
            // A further restart request made during initSvc is absorbed here, because the state is
            // still RestartRequested and turns to Running.
            state_.compare_exchange_strong(restart, Running);
        }
        finalStop();
    } catch (const std::exception& e) {
        logLine(LogPriority::Critical, std::string("Service main failed. ") + e.what());
        throw;
    } catch (...) {
        logLine(LogPriority::Critical, "Service main failed with unknown error");
        throw;
    }
}

void Svc::runPass()
{
    bool recordRead = false;
    {
        // The scope ends before the open-ended wait for a stop, which must not count against the
        // start limit.
        CriticalOpWatchdog watchdog(options_.startLimit);
        // A stop or restart gives up this wait. Then no component is registered or started, the
        // pass goes straight to destroyComponents, and recordPending_ stays true so that
        // init4Upkeep keeps this configuration alive.
        recordRead = config_->waitSvcRecord(*proxies_, [this] { return state_.load() != Running; });
        recordPending_ = !recordRead;
        if (recordRead) {
            {
                // Held for the whole filling, so requestStop sees either an empty list or the
                // complete one.
                std::lock_guard lock(mutex_);
                for (SvcStateChangeI* component : registrationOrder())
                    if (component)
                        components_.push_back(component);
            }
            listener_->start();
            // On the first pass the scan of the databases starts from the answer to a plain
            // configuration update; after a restart it starts at once.
            if (std::exchange(firstPass_, false) && cfgUpdater_)
                cfgUpdater_->requestUpdate([this](const std::string&) { startInitDBs(); }, CfgUpdater::PLAIN,
                                           Cfg::Id(), false);
            else
                startInitDBs();
        }
    }
    if (recordRead) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before blocking. That matters because a request that finds the
        // list empty returns without notifying, and only the state tells of it.
        cv_.wait(lock, [this] { return state_.load() != Running; });
        tearDown(lock);
    }
    destroyComponents();
    logLine(LogPriority::Info, "Svc tear down finished");
}

void Svc::tearDown(std::unique_lock<std::mutex>& lock)
{
    logLine(LogPriority::Info, "Svc tear down...");
    CriticalOpWatchdog watchdog(options_.tearDownLimit);
    // A request that came while the list was being filled found it empty and asked no
    // component to stop: those are asked now, or their waits would never end.
    for (SvcStateChangeI* component : components_)
        if (!component->stopRequested())
            component->requestStop();
    while (!components_.empty()) {
        SvcStateChangeI* component = components_.back();
        // Waiting without the lock lets requestStop and ifRunning go on meanwhile. The component
        // stays in the list until it has stopped, so a new request finds its stop already
        // requested and just records the state.
        lock.unlock();
        component->waitStopped();
        logLine(LogPriority::Info, std::string(component->name()) + " stopped");
        lock.lock();
        components_.pop_back();
    }
    // The scan's replies still reach the components it hands databases to.
    while (initDBsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(111));
}

void Svc::finalStop()
{
    // The listener goes first, so that no client command starts new work on the network and
    // database layers that are shut down next.
    if (listener_) {
        listener_->shutdown();
        listener_.reset();
    }
    Inet::shutdown();
    proxies_->stop();
    retiredConfigs_.clear();
    logLine(LogPriority::Info, "Svc stopped");
}

void Svc::stopSvc() { requestStop(false); }

void Svc::requestStop(bool restart)
{
    trace(std::string("Request to ") + requestWord(restart) + " the service");
    std::lock_guard lock(mutex_);
    // Stored before the list is looked at, so a request that finds no component still counts. The
    // latest request wins: a stop during a restart turns it into a stop, and the other way round.
    state_.store(restart ? RestartRequested : StopRequested);
    // The last entry stands for the whole list, since both loops that request stops run to its end
    // under this mutex.
    if (components_.empty() || components_.back()->stopRequested()) {
        logLine(LogPriority::Info,
                std::string("New request to ") + requestWord(restart) + " the service while it is being reset");
        return;
    }
    logLine(LogPriority::Info, std::string("Svc ") + (restart ? "restarting" : "stopping") + "...");
    // The components are called with mutex_ held, so their requestStop must not call back into
    // this method or ifRunning.
    for (SvcStateChangeI* component : components_)
        component->requestStop();
    cv_.notify_all();
}

bool Svc::ifRunning(const std::function<void()>& action)
{
    std::lock_guard lock(mutex_);
    if (state_.load() != Running)
        return false;
    // Running the action under mutex_ keeps a stop from being accepted until it returns. The mutex
    // is not recursive, so an action that called requestStop would deadlock.
    action();
    return true;
}

void Svc::startInitDBs()
{
    try {
        auto scan = std::make_shared<InitDBsProc>(
            *proxies_, config_->dbHost, dbCleanup_.get(),
            InitDBsProc::Hooks{.running = [this] { return state_.load() == Running; },
                               .checkDB = [this](const std::string& hostPort,
                                                 const std::string& dbName) { checkFoundDB(hostPort, dbName); },
                               .ended = [this] {
                                   // tearDown polls initDBs_ while it holds mutex_, hence the
                                   // separate mutex: if this hook needed mutex_, the scan could
                                   // not end and the poll would not either.
                                   std::lock_guard lock(initDBsMutex_);
                                   initDBs_.reset();
                               }});
        {
            std::lock_guard lock(initDBsMutex_);
            // Stored before the scan is started. In the reverse order a scan that ended quickly
            // would be stored after its own ended hook had run, and tearDown would wait for it
            // without end.
            initDBs_ = scan;
        }
        scan->requestIds();
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, std::string("Failed to start the check of the user databases. ") + e.what());
        std::lock_guard lock(initDBsMutex_);
        // A scan that failed to start must not stay registered, or tearDown would keep polling for
        // it.
        initDBs_.reset();
    }
}

bool Svc::initDBsRunning()
{
    std::lock_guard lock(initDBsMutex_);
    return initDBs_ != nullptr;
}

// Called from the scan, which tearDown waits out before destroyComponents releases the components
// used here.
void Svc::checkFoundDB(const std::string& hostPort, const std::string& dbName)
{
    if (uploader_)
        uploader_->checkDB(hostPort, dbName);
    if (statusUpdater_)
        statusUpdater_->checkDB(hostPort, dbName);
    if (delaySubmit_)
        delaySubmit_->checkDB(hostPort, dbName);
    if (autoProcessor_)
        autoProcessor_->checkDB(hostPort, dbName);
}

} // namespace VLSvc
