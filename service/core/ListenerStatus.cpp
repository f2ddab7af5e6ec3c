// The visit that asks for a status update of one mailing database from the operator.
#include "service/core/Config.h"
#include "service/core/Listener.h"

#include "service/core/PendingTextAnswer.h"
#include "service/core/Svc.h"
#include "service/jobs/StatusUpdater.h"
#include "servicelib/commands/MailingCmds.h"
#include "shared/ipc/HostPort.h"

namespace Ipc {

namespace {

// The answer of a request dropped unanswered because the service stops.
constexpr const char* STOPPING_TEXT = "Service stopping";

} // namespace

void Listener::visit(UpdateStatus& cmd)
{
    incrPending();
    using Answer = PendingTextAnswer<UpdateStatus, &UpdateStatus::setErr>;
    auto answer =
        std::make_shared<Answer>(*this, std::static_pointer_cast<UpdateStatus>(cmd.shared_from_this()), STOPPING_TEXT);
    VLSvc::StatusUpdater* updater = svc().statusUpdater();
    if (!updater)
        return;  // answered as stopping when the last holder goes
    const std::string hostPort = HostPort(cmd.dbHost(), false, VLSvc::Config::DEF_DB_PORT).str();
    updater->checkDB(hostPort, cmd.dbName(), [answer](const std::string& errorText) { answer->send(errorText); });
}

} // namespace Ipc
