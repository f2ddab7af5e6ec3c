#include "outside/libVLMeta/procs/InitBaseProc.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <cstdlib>

namespace {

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

void InitBaseProc::start()
{
    // Discovery of the service when no address is known is added with the discovery
    // client; until then an unknown address means the local host.
    requestApp();
}

void InitBaseProc::restart()
{
    Proxies::inst().clearDiscoveredSvc();
    start();
}

void InitBaseProc::requestApp()
{
    Proxies& proxies = Proxies::inst();
    const Cfg::Id id = proxies.cfgId();
    const Ipc::IdMatch match = isBareUserId(id) ? Ipc::IdMatch::Prefix : Ipc::IdMatch::Exact;
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Asking the service for the App part of \"" << id.str() << "\""
                             << (match == Ipc::IdMatch::Prefix ? " (every node of the user)" : "") << std::endl;
    }
    proxies.vlSvcProxy().sendCmd(
        std::make_shared<Ipc::GetAppCfg>(shared_from_this(), id, Ipc::Inherited::Include, match));
}

void InitBaseProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    try {
        cmd->accept(*this);
    } catch (const std::exception& e) {
        errorInTransit(cmd, e.what());
    }
}

bool InitBaseProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    if (!stopped())
        return false;
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Start-up procedure stopped; ignoring: " << text << std::endl;
    }
    return true;
}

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
        return !value.empty() && asciiIEquals(value, orgUnitOf(entry.id));
    });
    if (preferred != entries.end())
        return preferred;
    return std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.disabled; });
}
