/*
 * Takes the replies of a status check and decides on each whether to go on. InitCmdProc handles
 * the App part and then the Inet part, and starts the mailing lists through the app; DBCmdProc
 * joins the two lists and has them evaluated. Both lock their weak pointer to the app for each
 * reply and do nothing more with the check once the app is gone.
 */
#include "watch/CheckProcs.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"

#include <iterator>

namespace {

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

// Read afresh at each call, because takeApp() replaces the id; messages after that name the node
// found.
std::string cfgIdInUse() { return Proxies::inst().cfgId().str(); }

} // namespace

void CVLWatchApp::InitCmdProc::visit(Ipc::GetAppCfg& cmd)
{
    guarded(cmd, [&](CVLWatchApp& app) { takeApp(cmd, app); });
}

void CVLWatchApp::InitCmdProc::visit(Ipc::GetInetCfg& cmd)
{
    guarded(cmd, [&](CVLWatchApp& app) { takeInet(cmd, app); });
}

// Runs the body with the app locked, so the app cannot be destroyed halfway through. An exception
// takes the same route as a failed command, through onGuiError().
void CVLWatchApp::InitCmdProc::guarded(Ipc::CmdI& cmd, const std::function<void(CVLWatchApp&)>& body)
{
    const std::shared_ptr<CVLWatchApp> app = app_.lock();
    if (!app)
        return;
    // A visit never throws to the dispatcher: what goes wrong fails the check.
    try {
        body(*app);
    } catch (const std::exception& e) {
        onGuiError(cmd.shared_from_this(), e.what());
    }
}

void CVLWatchApp::InitCmdProc::takeApp(Ipc::GetAppCfg& cmd, CVLWatchApp& app)
{
    const std::vector<Cfg::Id>& ids = cmd.ids();
    // Exactly one node must match. None or several skip the check without setting an exit code,
    // unlike a missing Inet part.
    if (ids.empty()) {
        logLine(LogPriority::Info, "App cfg for " + cfgIdInUse() + " not found. Status check skipped");
        return skip(app);
    }
    if (ids.size() > 1) {
        logLine(LogPriority::Warning, "Multiple App cfgs found for " + cfgIdInUse() + "! Status check skipped");
        return skip(app);
    }
    const Cfg::Id id = ids.front();
    const Cfg::App part(json::Value(cmd.part()), false);
    // Looks at where the MARKER value comes from, not at the value: one that is inherited was not
    // set at the node itself.
    if (part.field<Cfg::AppFieldIdxs::MARKER>().value.inherited) {
        logLine(LogPriority::Info, "App cfg for " + id.str() + " indicates it is for new user. Status check skipped");
        return skip(app);
    }
    // The node found becomes the id in use: a bare user id ("u=ann") names no node, and
    // the Inet part, the database name and the mailings' owner are the node's.
    Proxies::inst().resetCfgId(id);
    // Comes after the id was reset and before any connection is set up: with movePending set,
    // neither the database connection nor the Inet request is made.
    chkSetMoveCfgId(id, part);
    if (movePending)
        return;
    // Has to be done before requestPackInfos(), which sends through the database proxy.
    Proxies::inst().setDBConnection(part, nullptr);
    Proxies::inst().vlSvcProxy().sendCmd(
        std::make_shared<Ipc::GetInetCfg>(shared_from_this(), Proxies::inst().cfgId(), Ipc::Inherited::Include));
}

void CVLWatchApp::InitCmdProc::takeInet(Ipc::GetInetCfg& cmd, CVLWatchApp& app)
{
    if (cmd.ids().size() != 1) {
        logLine(LogPriority::Warning, "Failed to get inet cfg for " + cfgIdInUse() + "! Status check skipped");
        app.failCheck(EXIT_NO_INET_CFG);
        return skip(app);
    }
    const Cfg::Inet inet(json::Value(cmd.part()), false);
    // Stored before the lists are requested, since evaluatePacks() judges ages by these limits.
    // The request included inherited values, so the hours need not be set at the node itself.
    app.thresholds_ = AlarmThresholds::fromHours(inet.field<Cfg::InetFieldIdxs::SUBMITTED_ALARM_HOURS>().value.value,
                                                 inet.field<Cfg::InetFieldIdxs::LODGED_ALARM_HOURS>().value.value);
    app.requestPackInfos();
}

bool CVLWatchApp::InitCmdProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    // An error that errorInTransit() takes over does not fail the check. The command is passed on
    // without a move here because the base handler below still needs it.
    if (InitBaseProc::errorInTransit(cmd, error))
        return true;
    CmdProcGuiErrorI::onGuiError(std::move(cmd), error);
    const std::shared_ptr<CVLWatchApp> app = app_.lock();
    if (!app)
        return false;
    logLine(LogPriority::Warning, "Failed to get cfg for " + cfgIdInUse() + ". " + error);
    app->failCheck(EXIT_NO_CFG);
    skip(*app);
    return false;
}

// Holds the first list back and evaluates when the second arrives, whichever folder that is for.
// With 3 mailings in one and 2 in the other, evaluatePacks() runs once with 5.
void CVLWatchApp::DBCmdProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    const std::shared_ptr<CVLWatchApp> app = app_.lock();
    if (!app)
        return;
    std::vector<Ipc::PackInfo> packs = cmd.moveResp();
    if (!firstArrived_) {
        packs_ = std::move(packs);
        firstArrived_ = true;
    } else {
        packs_.insert(packs_.end(), std::make_move_iterator(packs.begin()), std::make_move_iterator(packs.end()));
        try {
            app->evaluatePacks(packs_);
        } catch (const std::exception& e) {
            // Caught here so that outcomeArrived() below still runs; otherwise the check would not
            // end and its connections would stay open.
            logLine(LogPriority::Error, "Evaluating the mailings of " + cfgIdInUse() + " failed. " + e.what());
        }
        packs_.clear();
    }
    outcomeArrived(*app);
}

bool CVLWatchApp::DBCmdProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    CmdProcGuiErrorI::onGuiError(std::move(cmd), error);
    const std::shared_ptr<CVLWatchApp> app = app_.lock();
    if (!app)
        return false;
    logLine(LogPriority::Warning, "Failed to get pack infos from DB for " + cfgIdInUse() + ". " + error);
    app->failCheck(EXIT_NO_PACK_INFOS);
    // A failed request counts as an outcome too, but brings no list. The other list alone does not
    // lead to an evaluation, so the tray keeps its state.
    outcomeArrived(*app);
    return false;
}

// Counts lists and errors alike. If one list arrives and the other request fails, the count still
// reaches 2 and the check ends.
void CVLWatchApp::DBCmdProc::outcomeArrived(CVLWatchApp& app)
{
    if (++outcomes_ == 2)
        app.endCheck(check_);
}
