/*
 * Finds the service and asks it for the user's App configuration part. With a configured address
 * start sends the request at once; otherwise discovery runs first, and its answer arrives as a
 * GuiFwd command that stores the address in Proxies and then sends the same request. The remaining
 * functions help to choose among the user's configuration nodes, comparing their organisational
 * units with environment variables.
 */
#include "outside/libVLMeta/procs/InitBaseProc.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "servicelib/cfg/App.h"
#include "servicelib/commands/DiscoveryCli.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Folds just A to Z, independent of the locale: "Sales" equals "SALES", while other letters, such
// as umlauts, must match byte for byte.
bool asciiIEquals(const std::string& a, const std::string& b)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The nearest organisational unit of the node; "" when it has none.
std::string orgUnitOf(const Cfg::Id& id)
{
    for (const std::string& token : id.tokens()) {
        const auto [type, name] = Cfg::Id::parseToken(token);
        if (type == Cfg::Id::ORG_OU)
            return name;
    }
    return {};
}

// An unset variable, an empty one and an empty name all give "", so callers treat them alike as no
// wish.
std::string envValue(const std::string& name)
{
    if (name.empty())
        return {};
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

// "u=ann": a user id without any position in the tree, so every node of the user may
// be meant.
bool isBareUserId(const Cfg::Id& id) { return id.isForUser() && id.tokensSize() == 1; }

} // namespace

InitBaseProc::InitBaseProc() = default;

InitBaseProc::~InitBaseProc() = default;

void InitBaseProc::start()
{
    if (!Proxies::inst().svcHost())
        discover();
    else
        requestApp();
}

void InitBaseProc::discover()
{
    Proxies& proxies = Proxies::inst();
    auto client = std::make_unique<Ipc::DiscoveryCli>(shared_from_this(), proxies.discoveryIo(),
                                                      proxies.discoveryOptions());
    Ipc::DiscoveryCli* started = client.get();
    std::unique_ptr<Ipc::DiscoveryCli> previous;
    {
        std::lock_guard<std::mutex> lock(discoveryMutex_);
        // The earlier client is moved out under the lock but destroyed when the function returns,
        // so its destructor does not run with discoveryMutex_ held. The new client is likewise
        // started after the lock is released.
        previous = std::move(discovery_);
        discovery_ = std::move(client);
    }
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "No service address configured; looking for the service by discovery" << std::endl;
    }
    started->start();
}

void InitBaseProc::visit(Ipc::GuiFwd& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] { takeDiscoveryAnswer(cmd); });
}

void InitBaseProc::takeDiscoveryAnswer(Ipc::GuiFwd& cmd)
{
    const json::Object& answer = cmd.params();
    // An empty object means that no service answered. It gets its own error text, apart from an
    // answer whose host or port cannot be used.
    if (answer.empty())
        throw std::runtime_error(NO_DISCOVERY_ANSWER);
    const json::Value host = answer[Ipc::DiscoveryBase::SVC_HOST_FLD_NAME];
    const json::Value port = answer[Ipc::DiscoveryBase::SVC_PORT_FLD_NAME];
    if (!host.isString() || host.asString().empty() || !port.isInt() || port.asInt() < 1 || port.asInt() > 65535)
        throw std::runtime_error(BAD_DISCOVERY_ANSWER);
    const Ipc::HostPort address(host.asString(), std::to_string(port.asInt()));
    {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Service found by discovery at " << address.str() << std::endl;
    }
    // The address must be stored before the request, which goes through the proxy that Proxies
    // supplies.
    Proxies::inst().setDiscoveredSvc(address);
    requestApp();
}

void InitBaseProc::restart()
{
    // The address found earlier is forgotten first, so that start does not decide by a service
    // that may be gone.
    Proxies::inst().clearDiscoveredSvc();
    start();
}

void InitBaseProc::requestApp()
{
    Proxies& proxies = Proxies::inst();
    const Cfg::Id id = proxies.cfgId();
    // An id such as "u=ann" is matched as a prefix, which can bring several nodes in the reply. An
    // id with more tokens already names one position and is matched exactly.
    const Ipc::IdMatch match = isBareUserId(id) ? Ipc::IdMatch::Prefix : Ipc::IdMatch::Exact;
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Asking the service for the App part of \"" << id.str() << "\""
                             << (match == Ipc::IdMatch::Prefix ? " (every node of the user)" : "") << std::endl;
    }
    proxies.vlSvcProxy().sendCmd(
        std::make_shared<Ipc::GetAppCfg>(shared_from_this(), id, Ipc::Inherited::Include, match));
}

void InitBaseProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd) { runVisit(cmd); }

// The command's accept selects the visit overload for its type. Because of noexcept, an exception
// that got past the guard would terminate the program. The command must not be null, as it is
// dereferenced at once.
void InitBaseProc::runVisit(const std::shared_ptr<Ipc::CmdI>& cmd) noexcept
{
    vlmeta::runVisit(*this, *cmd, [&] { cmd->accept(*this); });
}

bool InitBaseProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    // After a stop the error no longer matters and is reported as handled. Before that, false
    // leaves it unhandled.
    if (!stopped())
        return false;
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Start-up procedure stopped; ignoring: " << text << std::endl;
    }
    return true;
}

// Compares the node's organisational unit with the one named by the configured environment
// variable and warns when they differ. The result is movePending on each path, so the comparison
// affects the log alone.
bool InitBaseProc::chkSetMoveCfgId(const Cfg::Id& id, const Cfg::App& app)
{
    const std::string& varName = app.field<Cfg::AppFieldIdxs::OU_ENV_VAR>().value.value;
    const std::string wanted = envValue(varName);
    if (wanted.empty())
        return movePending;
    const std::string current = orgUnitOf(id);
    if (asciiIEquals(wanted, current))
        return movePending;
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Configuration node \"" << id.str() << "\" is in organisational unit \"" << current
                         << "\" but " << varName << " names \"" << wanted
                         << "\"; the node is used as it is (moving nodes is not supported)" << std::endl;
    return movePending;
}

// Counts the enabled entries and picks one. An enabled entry whose own environment variable names
// its organisational unit wins; otherwise the first enabled one is taken. With A disabled, B
// enabled and C enabled and matching, count is 2 and C is returned; without the match it would be
// B. The end iterator comes back just when count is 0, and then error is filled if given. The
// iterator points into entries, which must outlive it.
InitBaseProc::IdEntries::const_iterator InitBaseProc::checkDisabledRegNodes(const IdEntries& entries,
                                                                            std::uint64_t& count, std::string* error)
{
    count = static_cast<std::uint64_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.disabled; }));
    if (count == 0) {
        if (error)
            *error = NO_NODE_AVAILABLE;
        return entries.end();
    }
    const auto preferred = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        if (entry.disabled)
            return false;
        const std::string value = envValue(entry.ouEnvVar);
        // The test for an empty value is needed because a node without an organisational unit also
        // yields "", and the two would compare as equal.
        return !value.empty() && asciiIEquals(value, orgUnitOf(entry.id));
    });
    if (preferred != entries.end())
        return preferred;
    return std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.disabled; });
}
