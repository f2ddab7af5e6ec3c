#include "service/core/DBProxies.h"

#include "outside/libVLDB/CmdDBBase.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <vector>

namespace VLSvc {

namespace {

std::uint64_t nowSecs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(svc::Clock::systemNow().time_since_epoch()).count());
}

void trace(const std::string& text)
{
    if (!g_LogVerbose)
        return;
    Log::Lock lock(LogPriority::Trace);
    lock.logStreamLine() << text << std::endl;
}

// One step of a wait for a service-clock deadline on a real-clock timer: the whole rest,
// or a short step once tests move the service clock.
std::chrono::steady_clock::duration waitStep(svc::Clock::SteadyTime due)
{
    auto rest = std::max(due - svc::Clock::steadyNow(), std::chrono::steady_clock::duration::zero());
    if (svc::Clock::offsetWasSet())
        rest = std::min<std::chrono::steady_clock::duration>(rest, svc::Timer::WAIT_STEP_WHEN_ADVANCED);
    return rest;
}

} // namespace

// --- HProxy -------------------------------------------------------------------------

DBProxies::HProxy::HProxy(DBProxies& owner, std::unique_ptr<Ipc::SvcProxy> proxy, std::string dbName)
    : owner_(&owner), proxy_(std::move(proxy)), dbName_(std::move(dbName))
{
}

DBProxies::HProxy::HProxy(HProxy&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), proxy_(std::move(other.proxy_)), dbName_(std::move(other.dbName_))
{
}

DBProxies::HProxy& DBProxies::HProxy::operator=(HProxy&& other) noexcept
{
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        proxy_ = std::move(other.proxy_);
        dbName_ = std::move(other.dbName_);
    }
    return *this;
}

DBProxies::HProxy::~HProxy()
{
    // A handle always has an owner while it holds a proxy, so the proxy goes to the
    // cache: its destruction (which joins its IO thread) then happens on the pool or in
    // stop(), never on that IO thread, where a processor may drop the last handle.
    release();
}

void DBProxies::HProxy::sendCmd(std::shared_ptr<Ipc::CmdI> cmd)
{
    if (!proxy_) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Unable to send DB cmd \"" << cmd->name() << "\", proxy not valid" << std::endl;
        return;
    }
    proxy_->sendCmd(std::move(cmd));
}

void DBProxies::HProxy::release()
{
    if (proxy_ && owner_)
        owner_->cacheProxy(std::move(proxy_), dbName_);
    proxy_.reset();
    owner_ = nullptr;
}

// --- DBProxies ----------------------------------------------------------------------

DBProxies::DBProxies(const Config& cfg) : cfg_(&cfg), connectProc_(std::make_shared<DBCmdProc>()) {}

DBProxies::~DBProxies()
{
    stop();
    // The conversations failed by stop() give their connections back from the connections'
    // own threads; a handle that came back after this would reach a cache that is gone.
    std::list<Entry> cached;
    {
        std::unique_lock lock(mutex_);
        if (!returned_.wait_for(lock, RETURN_WAIT, [this] { return lent_.empty(); })) {
            Log::Lock line(LogPriority::Error);
            line.logStreamLine() << lent_.size() << " DB connection(s) still in use when the service's connections were freed"
                                 << std::endl;
        }
        cached.swap(cache_);
    }
}

void DBProxies::setConfig(const Config& cfg)
{
    std::lock_guard lock(mutex_);
    cfg_ = &cfg;
}

Ipc::SvcProxy::ConnectCmdFunc DBProxies::connectCmdFunc(const std::string& dbName, bool create) const
{
    std::shared_ptr<DBCmdProc> proc = connectProc_;
    const auto mode = create ? Ipc::DB::Connect::CREATE : Ipc::DB::Connect::EXISTING;
    return [proc, dbName, mode] { return std::make_shared<Ipc::DB::Connect>(proc, dbName, mode); };
}

DBProxies::HProxy DBProxies::getProxy(const Ipc::HostPort& server, const std::string& dbName, bool create)
{
    std::unique_ptr<Ipc::SvcProxy> proxy;
    Ipc::Timeouts timeouts;
    {
        std::lock_guard lock(mutex_);
        timeouts = cfg_->dbConnTimeouts;
        auto same = cache_.end();
        auto other = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->proxy->stopping() || it->proxy->hostPort() != server)
                continue;
            if (it->dbName == dbName) {
                same = it;
                break;
            }
            if (other == cache_.end())
                other = it;
        }
        if (same != cache_.end()) {
            proxy = std::move(same->proxy);
            cache_.erase(same);
        } else if (other != cache_.end()) {
            proxy = std::move(other->proxy);
            cache_.erase(other);
            // The open connection switches databases before the caller's commands, which
            // queue behind this Connect; a new connection starts with it as well.
            auto connect = connectCmdFunc(dbName, create);
            proxy->setConnectCmdFunc(connect);
            proxy->sendCmd(connect());
        }
    }
    if (!proxy)
        proxy = std::make_unique<Ipc::SvcProxy>(server, timeouts, connectCmdFunc(dbName, create));
    {
        std::lock_guard lock(mutex_);
        lent_.insert(proxy.get());
    }
    return HProxy(*this, std::move(proxy), dbName);
}

DBProxies::HProxy DBProxies::openCfgDB()
{
    std::string host;
    std::string port;
    {
        std::lock_guard lock(mutex_);
        host = cfg_->dbHost;
        port = cfg_->dbPort;
    }
    return getProxy(Ipc::HostPort(host, false, port.c_str()), Ipc::DB::CFG_DB_NAME, true);
}

void DBProxies::cacheProxy(std::unique_ptr<Ipc::SvcProxy> proxy, const std::string& dbName)
{
    if (!proxy)
        return;
    std::lock_guard lock(mutex_);
    lent_.erase(proxy.get());
    returned_.notify_all();
    cache_.push_back({std::move(proxy), dbName, nowSecs()});
    trace("Caching released proxy for " + dbName);
    if (!expiry_ && !stopped_)
        armExpiry(EXPIRY_SECS);
}

void DBProxies::armExpiry(std::uint64_t seconds)
{
    const auto due = svc::Clock::steadyNow() + std::chrono::seconds(seconds);
    const auto dueNs = static_cast<std::uint64_t>(due.time_since_epoch().count());
    expiry_ = std::make_shared<boost::asio::steady_timer>(pool_.ioContext);
    expiry_->expires_after(waitStep(due));
    std::shared_ptr<boost::asio::steady_timer> timer = expiry_;
    expiry_->async_wait([this, timer, dueNs](const boost::system::error_code& ec) { onExpiry(timer, dueNs, ec); });
}

void DBProxies::onExpiry(const std::shared_ptr<boost::asio::steady_timer>& timer, std::uint64_t dueNs,
                         const boost::system::error_code& ec)
{
    if (ec == boost::asio::error::operation_aborted)
        return;
    std::vector<std::unique_ptr<Ipc::SvcProxy>> closing;
    {
        std::lock_guard lock(mutex_);
        if (expiry_ != timer)
            return;
        const svc::Clock::SteadyTime due{std::chrono::steady_clock::duration(dueNs)};
        if (svc::Clock::steadyNow() < due) {
            timer->expires_after(waitStep(due));
            timer->async_wait([this, timer, dueNs](const boost::system::error_code& e) { onExpiry(timer, dueNs, e); });
            return;
        }
        trace("Checking " + std::to_string(cache_.size()) + " cached proxies for expiry");
        const std::uint64_t now = nowSecs();
        std::uint64_t next = EXPIRY_SECS;
        bool kept = false;
        for (auto it = cache_.begin(); it != cache_.end();) {
            // Unsigned: a clock that went back makes an entry old.
            const std::uint64_t age = now - it->releasedAt;
            if (!it->proxy->stopping() && age <= REUSE_SECS) {
                next = std::min(next, EXPIRY_SECS - age);
                kept = true;
                ++it;
            } else {
                trace("Erasing proxy for " + it->dbName);
                closing.push_back(std::move(it->proxy));
                it = cache_.erase(it);
            }
        }
        expiry_.reset();
        if (kept)
            armExpiry(next);
    }
    closing.clear();  // closes the connections, outside the mutex
}

void DBProxies::stop()
{
    std::list<Entry> cached;
    std::vector<Ipc::SvcProxy*> lent;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        if (expiry_)
            expiry_->cancel();
        expiry_.reset();
        cached.swap(cache_);
        lent.assign(lent_.begin(), lent_.end());
    }
    cached.clear();
    // Outside the mutex: failing a command can drop the last handle, which comes back here.
    // A lent connection lives on meanwhile: once stopped, only this object frees the cache.
    for (Ipc::SvcProxy* proxy : lent)
        proxy->disconnect(true);
    pool_.releaseWork();
    pool_.joinAll();
}

std::size_t DBProxies::cachedCount() const
{
    std::lock_guard lock(mutex_);
    return cache_.size();
}

} // namespace VLSvc
