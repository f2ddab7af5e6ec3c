/*
 * Hands out the process's proxies, making each one on first use from addresses, timeouts and a
 * database name kept under one mutex. Changing that state follows one path: under the lock
 * takeProxies empties the slots and the new values are stored, then with the lock gone release
 * disconnects the old proxies and retires or parks them. The next getter finds an empty slot and
 * builds a proxy from the current values. The database getters throw until setDBConnection has
 * stored an address, and again after init has forgotten it.
 */
#include "outside/libVLMeta/procs/Proxies.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLMeta/procs/ClientCfgFile.h"
#include "outside/libVLMeta/procs/DBConnect.h"
#include "outside/libVLMeta/model/Ids.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <boost/thread/thread.hpp>

#include <stdexcept>

using vlmeta::DBConnectProc;
using vlmeta::DBConnState;

const char* const Proxies::HOST_FLD_NAME = vlmeta::HOST_KEY;
const char* const Proxies::TRACE_FLD_NAME = vlmeta::TRACE_KEY;
const char* const Proxies::TOUTS_FLD_NAME = vlmeta::TIMEOUTS_KEY;
const char* const Proxies::CFGID_FLD_NAME = vlmeta::CFGID_KEY;

namespace {

const char* const kNoDatabase = "No database connection: the configuration is not loaded yet";

} // namespace

Proxies& Proxies::inst()
{
    static Proxies proxies;
    return proxies;
}

boost::filesystem::path Proxies::cfgFilePath()
{
    return Platform::inst().vellomarUserConfigDir() / "VLClientConfig.json";
}

Proxies::Proxies()
{
    // The log must outlive the connections: their I/O threads log, and the destructor
    // joins them only at exit, which would otherwise destroy the log first.
    Log::inst();
    // The hook takes mutex_, which is not recursive, so it must not be run by code that already
    // holds the lock. It captures this, which is why the destructor removes it first.
    vlmeta::setIdInUseHook([this] { return cfgId().str(); });
}

Proxies::~Proxies()
{
    vlmeta::setIdInUseHook({});
    // At exit every proxy may go, parked ones included: no reply handler runs any more
    // on the thread that ends the process.
    std::vector<ProxyPtr> all = takeProxies(false);
    // Every proxy is told to disconnect before the first one is destroyed, so the joins below do
    // not wait for connections that are still in use one after the other.
    for (ProxyPtr& proxy : all)
        proxy->disconnect(false);
    // Destroyed here rather than with the members, so a reply handler that still runs during a
    // join finds the object's fields alive.
    all.clear();
}

void Proxies::init(const std::string& cfgId, const std::string& userName)
{
    // Read before the lock is taken: other threads are not held up by the file, and an exception
    // here leaves the current connections and settings as they were.
    const vlmeta::ClientCfg cfg = vlmeta::readClientCfg(cfgFilePath());
    std::vector<ProxyPtr> old;
    Cfg::Id id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = takeProxies(false);
        fileHost_ = cfg.svcHost;
        discoveredHost_.reset();
        timeouts_ = cfg.timeouts;
        dbName_.clear();
        dbHost_.reset();
        dbHostForced_ = false;
        dbState_.reset();
        if (!cfgId.empty()) {
            cfgId_ = Cfg::Id(cfgId.c_str());
            overriden_ = true;
        } else if (!cfg.impersonatedId.empty()) {
            cfgId_ = Cfg::Id(cfg.impersonatedId.c_str());
            overriden_ = true;
        } else {
            cfgId_ = Cfg::Id(Cfg::Id::USER_PREFIX + (userName.empty() ? Platform::inst().osUser() : userName), false);
            overriden_ = false;
        }
        id = cfgId_;
    }
    // The switch only turns tracing on; a file without it leaves tracing that is already on as it
    // is.
    if (cfg.trace)
        g_LogVerbose = true;
    // Must come after the locked block, because release locks mutex_ itself when it has to park a
    // proxy.
    release(std::move(old));
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Connection set initialised for configuration id \"" << id.str() << "\"" << std::endl;
    }
}

// Addresses, database name and id stay, which is what lets the getters reconnect to the same
// places. The hooks are copied under the lock and run without it, so a hook may call back into
// this object.
void Proxies::reset(bool clearCaches)
{
    std::vector<ProxyPtr> old;
    std::vector<CacheClearHook> hooks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = takeProxies(false);
        if (clearCaches)
            hooks = cacheHooks_;
    }
    release(std::move(old));
    for (const CacheClearHook& hook : hooks)
        hook();
}

// The database name is not worked out again: connections keep the one chosen for the earlier id
// until setDBConnection runs.
void Proxies::resetCfgId(const Cfg::Id& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cfgId_ = id;
}

Cfg::Id Proxies::cfgId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cfgId_;
}

bool Proxies::overridenCfgId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return overriden_;
}

std::string Proxies::dbName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dbName_;
}

std::string Proxies::dbConnError() const
{
    // The copy keeps the state alive while it is read, even if init or setDBConnection replaces it
    // meanwhile.
    std::shared_ptr<DBConnState> state;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = dbState_;
    }
    return state ? state->error() : std::string();
}

bool Proxies::dbHostForced() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dbHostForced_;
}

// Tells whether an address is set, not whether a proxy exists: true from setDBConnection until the
// next init, also right after a reset.
bool Proxies::hasDBProxy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dbHost_.has_value();
}

void Proxies::setDBConnection(const Cfg::App& app, const char* name)
{
    std::vector<ProxyPtr> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = takeProxies(true);
        // With "alpha" in the file and "beta" discovered, "alpha" is passed on; with neither, an
        // empty host is. Both branches are members, so the reference stays good while the lock is
        // held.
        const std::optional<Ipc::HostPort>& svc = fileHost_ ? fileHost_ : discoveredHost_;
        dbHost_ = app.getDBHostPort(svc ? svc->host : std::string(), false);
        dbName_ = name ? std::string(name) : app.getDBName(cfgId_, false);
        dbHostForced_ = overriden_;
        // A new state for each choice of database: proxies made earlier hold the old one, so a
        // late failure of theirs does not show up in dbConnError.
        dbState_ = std::make_shared<DBConnState>();
        Log::Lock logLock(LogPriority::Info);
        logLock.logStreamLine() << "Database connection set to \"" << dbName_ << "\" on " << dbHost_->str()
                                << std::endl;
    }
    release(std::move(old));
}

std::optional<Ipc::HostPort> Proxies::svcHost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileHost_ ? fileHost_ : discoveredHost_;
}

void Proxies::setDiscoveredSvc(const Ipc::HostPort& address)
{
    std::vector<ProxyPtr> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        discoveredHost_ = address;
        // A proxy made before the address was known goes to the local host.
        if (!fileHost_ && svcProxy_)
            old.push_back(std::move(svcProxy_));
    }
    release(std::move(old));
}

// A service proxy that already exists keeps its address; only one made later is affected.
void Proxies::clearDiscoveredSvc()
{
    std::lock_guard<std::mutex> lock(mutex_);
    discoveredHost_.reset();
}

// The pool is made once and neither init nor reset replaces it, so the returned reference holds
// until this object ends.
boost::asio::io_context& Proxies::discoveryIo()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!discoveryPool_)
        discoveryPool_ = std::make_unique<ThreadPool>(1);
    return discoveryPool_->ioContext;
}

void Proxies::setDiscoveryOptions(const Ipc::DiscoveryCliOptions& options)
{
    std::lock_guard<std::mutex> lock(mutex_);
    discoveryOptions_ = options;
}

Ipc::DiscoveryCliOptions Proxies::discoveryOptions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return discoveryOptions_;
}

Ipc::SvcProxy& Proxies::vlSvcProxy()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!svcProxy_) {
        const std::optional<Ipc::HostPort>& svc = fileHost_ ? fileHost_ : discoveredHost_;
        svcProxy_ = std::make_unique<Ipc::SvcProxy>(svc ? *svc : Ipc::HostPort(std::string(), vlmeta::DEFAULT_SVC_PORT),
                                                    timeouts_);
        svcProxy_->setResolver(resolver_);
    }
    return *svcProxy_;
}

Ipc::SvcProxy& Proxies::dbProxy() { return ownDBProxy(dbProxy_); }

Ipc::SvcProxy& Proxies::dbPrxyPgDta() { return ownDBProxy(dbPgProxy_); }

Ipc::SvcProxy& Proxies::ownDBProxy(ProxyPtr& slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dbHost_)
        throw std::runtime_error(kNoDatabase);
    if (!slot)
        slot = makeDBProxy(dbName_, false, true);
    return *slot;
}

// The result is kept in no slot, so init, reset and setDBConnection do not disconnect it; that is
// up to the caller.
std::unique_ptr<Ipc::SvcProxy> Proxies::dbProxyToAnotherDB(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dbHost_)
        throw std::runtime_error(kNoDatabase);
    return makeDBProxy(name, true, false);
}

Ipc::Timeouts Proxies::sharedTimeouts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
}

void Proxies::addCacheClearHook(CacheClearHook hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cacheHooks_.push_back(std::move(hook));
}

void Proxies::setResolver(Ipc::SvcProxy::Resolver resolver)
{
    std::lock_guard<std::mutex> lock(mutex_);
    resolver_ = std::move(resolver);
}

bool Proxies::waitRetired(std::chrono::milliseconds bound) { return retirement_.waitIdle(bound); }

// The caller holds the lock and has checked dbHost_, which is dereferenced here without a test.
std::unique_ptr<Ipc::SvcProxy> Proxies::makeDBProxy(const std::string& name, bool mustExist, bool owned) const
{
    // Only the owned connections report into dbConnError; a caller-owned one learns of
    // a refusal from its own commands, which the server then ends.
    std::shared_ptr<DBConnState> state = owned ? dbState_ : nullptr;
    const auto mode = mustExist ? Ipc::DB::Connect::EXISTING : Ipc::DB::Connect::CREATE;
    // The factory captures copies and not this, because it can run after this call has returned
    // and the lock is gone.
    auto proxy = std::make_unique<Ipc::SvcProxy>(*dbHost_, timeouts_, [name, mode, state] {
        return std::make_shared<Ipc::DB::Connect>(std::make_shared<DBConnectProc>(name, state), name, mode);
    });
    proxy->setResolver(resolver_);
    return proxy;
}

// Called with the lock held, except in the destructor. Moving out leaves a slot null, which makes
// its getter build a new proxy. With dbProxy_ and svcProxy_ set and one proxy parked, dbOnly
// yields two and leaves the service connection; otherwise all three are taken.
std::vector<Proxies::ProxyPtr> Proxies::takeProxies(bool dbOnly)
{
    std::vector<ProxyPtr> taken;
    for (ProxyPtr* owned : {&dbProxy_, &dbPgProxy_, &svcProxy_}) {
        if (dbOnly && owned == &svcProxy_)
            continue;
        if (*owned)
            taken.push_back(std::move(*owned));
    }
    for (ProxyPtr& parked : parked_)
        taken.push_back(std::move(parked));
    parked_.clear();
    return taken;
}

// Call without the lock. If a handler on dbProxy_'s thread calls reset, that proxy is parked and
// the other two are retired; a later reset from a different thread takes it from parked_ and
// retires it.
void Proxies::release(std::vector<ProxyPtr> proxies)
{
    const boost::thread::id self = boost::this_thread::get_id();
    std::vector<ProxyPtr> keep;
    std::vector<ProxyPtr> retire;
    for (ProxyPtr& proxy : proxies) {
        proxy->disconnect(false);
        (proxy->threadId() == self ? keep : retire).push_back(std::move(proxy));
    }
    // Outside the lock: a proxy's destructor waits for its reply handlers, which may
    // call back into this object.
    retirement_.retire(std::move(retire));
    if (keep.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (ProxyPtr& proxy : keep)
        parked_.push_back(std::move(proxy));
}
