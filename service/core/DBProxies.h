#pragma once

#include "service/core/DBCmdProc.h"
#include "shared/foundation/ThreadPool.h"
#include "shared/ipc/SvcProxy.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace VLSvc {

class Config;

// The service's connections to the database server: hands them out as handles, keeps
// released ones for reuse for about five seconds and closes them after six idle
// seconds. Also owns the service's worker pool (one thread), on which the components'
// timers and posted work run.
class DBProxies {
public:
    static constexpr std::uint64_t REUSE_SECS = 5;
    static constexpr std::uint64_t EXPIRY_SECS = 6;
    // How long the destructor waits for handles still out to come back.
    static constexpr std::chrono::seconds RETURN_WAIT{10};

    // One conversation's connection. Move-only; destroying it releases it to the cache.
    class HProxy {
    public:
        HProxy() = default;
        HProxy(DBProxies& owner, std::unique_ptr<Ipc::SvcProxy> proxy, std::string dbName);
        HProxy(HProxy&& other) noexcept;
        HProxy& operator=(HProxy&& other) noexcept;
        ~HProxy();

        // Sends through the held connection; without one logs "Unable to send DB cmd
        // "<name>", proxy not valid" and drops the command (its processor hears nothing).
        void sendCmd(std::shared_ptr<Ipc::CmdI> cmd);
        // Gives the connection back to the cache; the handle is empty afterwards.
        void release();

        // The held connection (for procedures that send through it themselves, and for
        // the uploader's newProxy); null when released.
        Ipc::SvcProxy* proxy() const noexcept { return proxy_.get(); }
        const std::string& dbName() const noexcept { return dbName_; }
        explicit operator bool() const noexcept { return proxy_ != nullptr; }

    private:
        DBProxies* owner_ = nullptr;
        std::unique_ptr<Ipc::SvcProxy> proxy_;
        std::string dbName_;
    };

    explicit DBProxies(const Config& cfg);
    // Stops (when stop() was not called), waits a bounded time for the handles still out
    // and frees what is left. Never on the pool.
    ~DBProxies();
    DBProxies(const DBProxies&) = delete;
    DBProxies& operator=(const DBProxies&) = delete;

    // The service points the cache at the configuration of each start.
    void setConfig(const Config& cfg);

    // A connection to the database on the server: a cached one of that database, else a
    // cached one of the same server switched over with a Connect, else a new one. With
    // create the database is made when missing; otherwise it must exist.
    HProxy getProxy(const Ipc::HostPort& server, const std::string& dbName, bool create);
    // The configuration database on the configured database server.
    HProxy openCfgDB();

    // Takes a released connection back.
    void cacheProxy(std::unique_ptr<Ipc::SvcProxy> proxy, const std::string& dbName);

    // Final stop: fails the commands still travelling on handed-out connections (a
    // conversation nobody waits for would otherwise hold its connection for ever), closes
    // the cached connections and ends the worker pool.
    void stop();

    boost::asio::io_context& ioContext() noexcept { return pool_.ioContext; }
    std::size_t cachedCount() const;

private:
    struct Entry {
        std::unique_ptr<Ipc::SvcProxy> proxy;
        std::string dbName;
        std::uint64_t releasedAt;  // seconds since the epoch (service clock)
    };

    Ipc::SvcProxy::ConnectCmdFunc connectCmdFunc(const std::string& dbName, bool create) const;
    // Under the mutex.
    void armExpiry(std::uint64_t seconds);
    void onExpiry(const std::shared_ptr<boost::asio::steady_timer>& timer, std::uint64_t dueNs,
                  const boost::system::error_code& ec);

    const Config* cfg_;
    std::shared_ptr<DBCmdProc> connectProc_;
    std::list<Entry> cache_;
    std::set<Ipc::SvcProxy*> lent_;  // connections held by handles
    std::condition_variable returned_;
    mutable std::mutex mutex_;
    std::shared_ptr<boost::asio::steady_timer> expiry_;
    ThreadPool pool_{1};
    bool stopped_ = false;
};

} // namespace VLSvc
