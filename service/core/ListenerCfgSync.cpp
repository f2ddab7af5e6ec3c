// The visits that bring the configuration from the operator: the download on request
// and the enrolment of users and of the service node.
#include "service/core/Listener.h"

#include "service/core/DBProxies.h"
#include "service/core/Svc.h"
#include "shared/ipc/IpcLog.h"
#include "service/jobs/CfgUpdater.h"
#include "service/jobs/RegistrationProc.h"
#include "service/jobs/StatusUpdater.h"

namespace Ipc {

void Listener::visit(UpdateCfg& cmd)
{
    incrPending();
    auto request = std::static_pointer_cast<UpdateCfg>(cmd.shared_from_this());
    const int type = cmd.updType();
    if (type == UpdateCfg::PLAIN)
        Ipc::detail::logLine(LogPriority::Info, "Configuration tree update requested from " + cmd.cfgId().str());
    else {
        Ipc::detail::logLine(LogPriority::Info, "Configuration tree will be " +
                                             (cmd.cfgId().valid() ? "reset to " + cmd.cfgId().str() : "deleted") +
                                             ". Automatic status updates will be permanently disabled!");
        // Before the update is asked for, so also when it is refused.
        if (VLSvc::StatusUpdater* statusUpdater = svc().statusUpdater())
            statusUpdater->disableScheduled();
    }
    auto answerWith = [this, request](const std::string& text) {
        request->setResp(text);
        onRespReady(request);
    };
    VLSvc::CfgUpdater* updater = svc().cfgUpdater();
    if (!updater) {
        answerWith(VLSvc::CfgUpdater::STOPPING_TEXT);
        return;
    }
    updater->requestUpdate(answerWith, type, cmd.cfgId(), cmd.fromOpsDesk());
}

void Listener::visit(Register& cmd)
{
    incrPending();
    auto request = std::static_pointer_cast<Register>(cmd.shared_from_this());
    std::shared_ptr<VLSvc::RegistrationProc> proc;
    try {
        proc = std::make_shared<VLSvc::RegistrationProc>(*this, request, svc().proxies().openCfgDB());
    } catch (const std::exception& e) {
        request->setResp(false, e.what());
        onRespReady(request);
        return;
    }
    proc->start();
}

} // namespace Ipc
