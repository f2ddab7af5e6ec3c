// The visit that starts a run of the database cleanup and answers when it ends.
#include "service/core/Listener.h"

#include "service/core/PendingTextAnswer.h"
#include "service/core/Svc.h"
#include "service/jobs/DBCleanup.h"
#include "servicelib/commands/MailingCmds.h"
#include "shared/ipc/IpcLog.h"

namespace Ipc {

void Listener::visit(AutoDBCleanup& cmd)
{
    detail::logLine(LogPriority::Info, "Forcing Auto DB Cleanup");
    incrPending();
    using Answer = PendingTextAnswer<AutoDBCleanup, &AutoDBCleanup::setResp>;
    auto answer = std::make_shared<Answer>(
        *this, std::static_pointer_cast<AutoDBCleanup>(cmd.shared_from_this()), VLSvc::DBCleanup::INTERRUPTED_TEXT);
    VLSvc::DBCleanup* cleanup = svc().dbCleanup();
    if (!cleanup)
        return;  // answered as interrupted when the last holder goes
    cleanup->start([answer](const std::string& text) { answer->send(text); });
}

} // namespace Ipc
