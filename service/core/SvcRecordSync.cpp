// Loading and saving the service record, and the settings pushed into it by the
// operator's server and the administration tools.
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "shared/foundation/Log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace VLSvc {

namespace {

constexpr auto RETRY_PAUSE = std::chrono::seconds(1);
// The step bounds how long a stop request goes unnoticed: both the pause and the wait for the
// reply test for it about every 50 ms.
constexpr auto ABORT_CHECK_STEP = std::chrono::milliseconds(50);

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

// Waits the pause unless the abort test says stop first; false then.
bool pause(std::chrono::milliseconds length, const std::function<bool()>& abort)
{
    // The steady clock keeps the pause its length when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        if (abort())
            return false;
        // The last sleep is cut to the time left, so the pause does not run a full step over its
        // end.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(ABORT_CHECK_STEP,
                                                                                 end - std::chrono::steady_clock::now()));
    }
    return true;
}

} // namespace

// The record load: applies the reply to the configuration and wakes the waiting thread.
class Config::SvcCfgProc : public DBCmdProc {
public:
    SvcCfgProc(Config& cfg, DBProxies::HProxy handle) : cfg_(cfg), handle_(std::move(handle)) {}

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void send()
    {
        handle_.sendCmd(std::make_shared<Ipc::DB::GetCfgPart>(shared_from_this(), SVC_RECORD_KEY));
    }

    using DBCmdProc::visit;
    void visit(Ipc::DB::GetCfgPart& cmd) override
    {
        const json::Value& value = cmd.resp();
        // A reply that is not an object is applied as an empty record. The settings must be
        // written before finish(): its mutex is what makes them visible to the thread leaving
        // waitDone.
        cfg_.applySvcRecord(value.isObject() ? value.asObject() : json::Object());
        finish();
    }

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(std::move(cmd), text);
        // The address tells a user starting the service by hand which database server
        // it waits for (DBHost and DBPort of the service's file).
        logLine(LogPriority::Error, "Failed to get service configuration from DB. " + text + " (database server " +
                                        cfg_.dbHost + ":" + cfg_.dbPort + ")");
        // A failure ends the wait too. srvUrl is still empty from requestSvcRecord, and by that
        // waitSvcRecord recognizes the failed load.
        finish();
        return false;
    }

    // False when the abort test stopped the waiting first.
    bool waitDone(const std::function<bool()>& abort)
    {
        std::unique_lock lock(mutex_);
        // A finished load wins over a stop request, as done_ is tested first. The abort test runs
        // with mutex_ held, so it must not call back into this object; it cannot signal cv_, hence
        // the timed wait.
        while (!done_) {
            if (abort())
                return false;
            cv_.wait_for(lock, ABORT_CHECK_STEP);
        }
        return true;
    }

private:
    void finish()
    {
        {
            // The lock ends before the notification, so the woken thread does not run straight
            // into a held mutex.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }

    Config& cfg_;
    DBProxies::HProxy handle_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// The record save: the live configuration counts as saving while this lives.
class Config::SetSvcCfgProc : public DBCmdProc {
public:
    // The flag spans the object's whole life, so success and failure both clear it through the
    // destructor. The live configuration is held by reference and must outlive this object.
    SetSvcCfgProc(Config& live, DBProxies::HProxy handle) : live_(live), handle_(std::move(handle))
    {
        live_.svcRecordSaving = true;
    }
    ~SetSvcCfgProc() override { live_.svcRecordSaving = false; }

    // Takes the record over: JSON nodes are counted without atomics, so none may stay
    // shared with this thread once the command is on its way.
    void save(json::Object record)
    {
        // saveSvcRecord gives up its own pointer when it returns; the one handed to the command is
        // what remains.
        handle_.sendCmd(std::make_shared<Ipc::DB::SetCfgPart>(shared_from_this(), SVC_RECORD_KEY, std::move(record)));
    }

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(std::move(cmd), text);
        // A failed save is logged and not repeated here.
        logLine(LogPriority::Error, "Failed to save service configuration in DB. " + text);
        return false;
    }

private:
    Config& live_;
    DBProxies::HProxy handle_;
};

void Config::requestSvcRecord(DBProxies& proxies)
{
    // Cleared so that an address found later can only come from this load; waitSvcRecord relies on
    // it.
    inetCfg.srvUrl.clear();
    pendingLoad_ = std::make_shared<SvcCfgProc>(*this, proxies.openCfgDB());
    pendingLoad_->send();
}

// Loops until a load leaves a server address: wait for the reply, test srvUrl, pause a second, ask
// again. False means the abort test ended it, and then pendingLoad_ tells whether a reply may
// still arrive.
bool Config::waitSvcRecord(DBProxies& proxies, const std::function<bool()>& abort)
{
    for (;;) {
        if (pendingLoad_) {
            const bool done = pendingLoad_->waitDone(abort);
            if (!done)
                return false;  // the load stays pending: its reply still writes here
            pendingLoad_.reset();
        }
        if (!inetCfg.srvUrl.empty())
            break;
        if (abort())
            return false;
        logLine(LogPriority::Warning, "Couldn't get service configuration from DB. Trying again...");
        if (!pause(RETRY_PAUSE, abort))
            return false;
        requestSvcRecord(proxies);
    }
    logLine(LogPriority::Info, svcRecordPrint());
    return true;
}

// Called on the configuration that holds the new values, while live is the running one that shows
// the save in progress. The record is serialized before this returns, so a temporary copy may be
// destroyed right after.
void Config::saveSvcRecord(Config& live, DBProxies& proxies) const
{
    auto proc = std::make_shared<SetSvcCfgProc>(live, proxies.openCfgDB());
    proc->save(serializeSvcRecord());
}

// Address and registration changes go into a pending copy, not into the running configuration;
// true means that such a copy exists. Raising only max_sync_uploads from 3 to 5 changes the
// running service, saves the record from it and returns false.
bool Config::applyServerSettings(const json::Object& reconfig, std::string& changes, DBProxies& proxies,
                                 std::unique_ptr<Config> pending)
{
    const bool newRegistration = pending != nullptr;
    if (newRegistration)
        changes += "new registration; ";
    // The copy is made at the first change that needs it. Addresses and registration are handled
    // before the counts, so by then it exists if it ever will, and applyCount can update both.
    auto pendingCopy = [&]() -> Config& {
        if (!pending)
            pending = std::make_unique<Config>(*this);
        return *pending;
    };

    if (reconfig.hasField("primary_site")) {
        const std::string site = reconfig["primary_site"].asString();
        if (site != inetCfg.srvUrl) {
            pendingCopy().inetCfg.srvUrl = site;
            changes += "server address; ";
        }
    }
    if (reconfig.hasField("secondary_site")) {
        const std::string site = reconfig["secondary_site"].asString();
        if (site != inetCfg.srvUrl2) {
            pendingCopy().inetCfg.srvUrl2 = site;
            changes += "alternative server address; ";
        }
    }
    // A registration that arrived with this call is not reset by the same message.
    if (!newRegistration && reconfig["reset_registration"].asBoolSafe() && isEnrolled()) {
        pendingCopy().nodeRego.nodeId = 0;
        changes += "registration information reset; ";
    }
    // The counts change in the running service at once, and in the pending copy.
    auto applyCount = [&](const char* member, std::atomic<std::uint32_t> Config::*count, const char* change) {
        if (!reconfig.hasField(member))
            return;
        const auto value = static_cast<std::uint32_t>(reconfig[member].asInt());
        // An unchanged count adds nothing to changes and so causes no save by itself.
        if (value == (this->*count).load())
            return;
        (this->*count).store(value);
        if (pending)
            ((*pending).*count).store(value);
        changes += change;
    };
    applyCount("cfg_update_mins", &Config::cfgUpdateMinutes, "configuration update interval; ");
    applyCount("max_sync_uploads", &Config::maxSimultaneousUploads, "max synchronous uploads; ");
    // One save covers everything above, taken from the pending copy if there is one, since that
    // holds all new values. Logging is handled afterwards because it belongs to the service's
    // file: placed earlier, its entry in changes would trigger a record save.
    if (!changes.empty())
        (pending ? *pending : *this).saveSvcRecord(*this, proxies);
    if (reconfig.hasField("enable_logging")) {
        const bool logging = reconfig["enable_logging"].asBool();
        if (logging != g_LogVerbose) {
            g_LogVerbose = logging;
            saveFile();
            changes += "extra logging; ";
        }
    }
    return pending != nullptr;
}

void Config::applyRegistration(std::string& changes, const NodeRego& node, DBProxies& proxies,
                               const json::Object& reconfig)
{
    // The result of applyServerSettings is not needed: with a copy passed in it is always true,
    // and its "new registration" entry makes sure the record is saved.
    auto pending = std::make_unique<Config>(*this);
    pending->nodeRego = node;
    changes.clear();
    applyServerSettings(reconfig, changes, proxies, std::move(pending));
}

void Config::applyUiSettings(const json::Object& settings, DBProxies& proxies, bool adminTool)
{
    if (settings.empty()) {
        logLine(LogPriority::Error, "Invalid (empty) configuration update from UI. Ignored");
        return;
    }
    // All edits go to a copy that is saved to the database and the file; the running configuration
    // keeps its settings.
    Config pending(*this);
    pending.maxSimultaneousUploads = static_cast<std::uint32_t>(settings["max_sync_uploads"].asInt());
    pending.cfgUpdateMinutes = static_cast<std::uint32_t>(settings["cfg_update_mins"].asInt());
    pending.readFile(settings);
    // Called on the running configuration, so a password the client left out is taken from there.
    // The overrides follow because the written settings may name other addresses.
    pending.inetCfg = uiInetCfg(settings);
    if (!pending.srvUrlOverride.empty())
        pending.inetCfg.srvUrl = pending.srvUrlOverride;
    if (!pending.srvUrl2Override.empty())
        pending.inetCfg.srvUrl2 = pending.srvUrl2Override;
    pending.emailCfg = uiEmailCfg(settings);
    if (adminTool) {
        // The registration is replaced as a whole; for other clients the copied one stays.
        pending.nodeRego = readNodeRego(settings["rego"].asObjectSafe());
    }
    pending.saveSvcRecord(*this, proxies);
    pending.saveFile();
}

} // namespace VLSvc
