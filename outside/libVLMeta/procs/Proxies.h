#pragma once

#include "outside/libVLMeta/procs/ProxyRetirement.h"
#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/DiscoveryCli.h"
#include "shared/foundation/ThreadPool.h"
#include "shared/ipc/HostPort.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/Timeouts.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Cfg {
class App;
}

namespace vlmeta {
struct DBConnState;
}

// The process's connections: one to the service, and, once the App part of the node
// in use is known, two to the user's mailing database (commands and page data). Also
// the configuration id the process works for and the client file's settings.
//
// Thread safety: every member may be called from any thread, including a proxy's own
// I/O thread inside a reply handler. A reference to a proxy is valid until the next
// init, reset or setDBConnection; a proxy that is let go is never destroyed on its own
// I/O thread (it is parked, and let go again by a later call from another thread or at
// exit), so a reply handler may reset the connections it is running on.
//
// Letting go never waits: the proxies are destroyed (their I/O threads joined) on a
// thread of the set's own, since a proxy still looking its host name up holds its join
// until the lookup answers. waitRetired waits for that; the set's end joins them all.
class Proxies {
public:
    // Keys of the client configuration file (see cfgFilePath).
    static const char* const HOST_FLD_NAME;  // "vlsvc_host"
    static const char* const TRACE_FLD_NAME; // "trace"
    static const char* const TOUTS_FLD_NAME; // "timeouts"
    static const char* const CFGID_FLD_NAME; // "impersonate_cfg_id"

    using CacheClearHook = std::function<void()>;

    static Proxies& inst();
    // <LocalAppData>/Vellomar/VLClientConfig.json.
    static boost::filesystem::path cfgFilePath();

    Proxies(const Proxies&) = delete;
    Proxies& operator=(const Proxies&) = delete;
    ~Proxies();

    // Starts afresh: lets every connection go, forgets the database and the discovered
    // service, reads the client file and sets the id in use: cfgId when not empty, else
    // the file's impersonated id, else "u=" + userName (the OS user when userName is
    // empty). The first two are overridden ids. The file's trace switch, when set,
    // turns on g_LogVerbose.
    void init(const std::string& cfgId, const std::string& userName);
    // Disconnects and lets go of the owned proxies; the next use makes new ones to the
    // same places. clearCaches also runs the registered cache-clear hooks.
    void reset(bool clearCaches);
    // Waits until the proxies let go so far are destroyed (parked ones aside); false
    // when the bound passed first.
    bool waitRetired(std::chrono::milliseconds bound);
    // Changes the id in use; overridenCfgId stays as init set it.
    void resetCfgId(const Cfg::Id& id);

    Cfg::Id cfgId() const;
    bool overridenCfgId() const;
    // The database that setDBConnection chose; "" before.
    std::string dbName() const;
    // The text of the last refused or failed Connect of the owned database
    // connections; "" while they work (or before they are used).
    std::string dbConnError() const;
    // The override mark as it was when setDBConnection ran: the flag that callers hand
    // to Cfg::App::getDBHostPort for the database address.
    bool dbHostForced() const;
    bool hasDBProxy() const;

    // Points the database connections at the App part's server (its db_host, or the
    // service's host with the database port) and at name, or, when name is null, at the
    // database the App part names for the id in use. Both connections open (creating
    // when missing) their database with their first command.
    void setDBConnection(const Cfg::App& app, const char* name);

    // The service's address: the client file's host, else the discovered one; empty
    // when neither is known.
    std::optional<Ipc::HostPort> svcHost() const;
    // Records the address a discovery answer announced (used when the file names none).
    void setDiscoveredSvc(const Ipc::HostPort& address);
    void clearDiscoveredSvc();
    // The event loop that discovery clients run on: one thread, started on first use.
    boost::asio::io_context& discoveryIo();
    // Where discovery asks; by default the discovery's own groups and port.
    void setDiscoveryOptions(const Ipc::DiscoveryCliOptions& options);
    Ipc::DiscoveryCliOptions discoveryOptions() const;

    // The connection to the service (made on first use; the local host when no address
    // is known).
    Ipc::SvcProxy& vlSvcProxy();
    // The two database connections; throw std::runtime_error before setDBConnection.
    Ipc::SvcProxy& dbProxy();
    Ipc::SvcProxy& dbPrxyPgDta();
    // A new connection, owned by the caller, to an existing database of the same
    // server. Throws std::runtime_error before setDBConnection.
    std::unique_ptr<Ipc::SvcProxy> dbProxyToAnotherDB(const std::string& name);

    Ipc::Timeouts sharedTimeouts() const;

    // Caches of derived data (pages, fonts) that reset(true) empties.
    void addCacheClearHook(CacheClearHook hook);
    // The host-name lookup of the proxies made from now on (tests); empty: the system's.
    void setResolver(Ipc::SvcProxy::Resolver resolver);

private:
    // Installs the model's "id in use" hook, which reads cfgId.
    Proxies();

    using ProxyPtr = std::unique_ptr<Ipc::SvcProxy>;
    std::unique_ptr<Ipc::SvcProxy> makeDBProxy(const std::string& name, bool mustExist, bool owned) const;
    // The owned database proxy in the slot, made on first use.
    Ipc::SvcProxy& ownDBProxy(ProxyPtr& slot);
    // Takes the owned proxies out; they and the parked ones are handed to release.
    std::vector<ProxyPtr> takeProxies(bool dbOnly);
    // Disconnects; parks those whose own I/O thread this is, retires the others.
    void release(std::vector<ProxyPtr> proxies);

    mutable std::mutex mutex_;
    Cfg::Id cfgId_;
    bool overriden_ = false;
    std::optional<Ipc::HostPort> fileHost_;
    std::optional<Ipc::HostPort> discoveredHost_;
    Ipc::Timeouts timeouts_;
    ProxyPtr svcProxy_;

    std::string dbName_;
    std::optional<Ipc::HostPort> dbHost_;
    bool dbHostForced_ = false;
    std::shared_ptr<vlmeta::DBConnState> dbState_;
    ProxyPtr dbProxy_;
    ProxyPtr dbPgProxy_;

    Ipc::DiscoveryCliOptions discoveryOptions_;
    std::unique_ptr<ThreadPool> discoveryPool_;

    std::vector<ProxyPtr> parked_;
    std::vector<CacheClearHook> cacheHooks_;
    Ipc::SvcProxy::Resolver resolver_;
    // Last: its end joins the proxies' threads before anything they may use goes.
    ProxyRetirement retirement_;
};
