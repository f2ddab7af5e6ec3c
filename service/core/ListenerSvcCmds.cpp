// The command server's visits of the service's own settings and state.
#include "service/core/Config.h"
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/PeerText.h"

namespace Ipc {

namespace {

// The administration tool's view (the enrolment with its key) only for a peer that may
// administer the service.
bool adminToolPeer(VLSvc::Config& cfg, CmdI& cmd, bool fromOpsDesk)
{
    return fromOpsDesk && cfg.isAdminPeer(peerAddress(cmd.socket()));
}

} // namespace

void Listener::visit(GetSvcCfg& cmd)
{
    VLSvc::Config& cfg = svc().config();
    cmd.setResp(cfg.getUiSettings(adminToolPeer(cfg, cmd, cmd.fromOpsDesk())),
                !cfg.srvUrlOverride.empty() || !cfg.srvUrl2Override.empty());
    answer(cmd);
}

void Listener::visit(SetSvcCfg& cmd)
{
    VLSvc::Config& cfg = svc().config();
    const std::string peer = peerText(cmd.socket());
    detail::logLine(LogPriority::Info, "Service configuration change from ", peer);
    // Where uploads, proxy credentials and notifications go is not for any LAN peer to
    // decide: such a change from elsewhere is refused whole, and the service keeps running.
    if (!cfg.isAdminPeer(peerAddress(cmd.socket()))) {
        const std::vector<std::string> guarded = cfg.guardedUiChanges(cmd.req());
        if (!guarded.empty()) {
            std::string what;
            for (const std::string& group : guarded)
                what += (what.empty() ? "" : ", ") + group;
            detail::logLine(LogPriority::Warning, "Service configuration change from ", peer,
                            " refused: it changes the ", what, " and the peer is not an administrative peer");
            cmd.setErr(SET_SVC_CFG_REFUSED + what);
            answer(cmd);
            return;
        }
    }
    const bool adminTool = adminToolPeer(cfg, cmd, cmd.fromOpsDesk());
    if (!adminTool && cmd.req().hasField("rego"))
        detail::logLine(LogPriority::Warning, "Registration data from ", peer,
                        " ignored: the peer is not allowed to administer the service");
    cfg.applyUiSettings(cmd.req(), svc().proxies(), adminTool);
    answer(cmd);
    svc().requestStop(true);
}

void Listener::visit(SvcRegistered& cmd)
{
    const bool registered = svc().config().isEnrolled();
    cmd.setResp(registered);
    detail::trace("SvcRegistered returning ", registered ? "true" : "false");
    answer(cmd);
}

} // namespace Ipc
