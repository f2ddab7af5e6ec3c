// The command server's visit of a client's log upload.
#include "service/core/DBProxies.h"
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "service/jobs/UploadLogs.h"
#include "service/jobs/Uploader.h"
#include "servicelib/commands/SendLogs.h"
#include "shared/ipc/IpcLog.h"

#include <memory>

namespace Ipc {

// Answered at once with the first progress message; the rest of the stream follows from
// the work on the uploader's thread for log uploads, which the command server counts as a
// request in progress until it ends.
void Listener::visit(SendLogs& cmd)
{
    detail::logLine(LogPriority::Info, "SendLogs requested with ", cmd.reqDta().size(), "bytes client logs");
    VLSvc::Uploader* uploader = svc().uploader();
    if (!uploader)
        throw std::runtime_error("The uploader is not running");
    auto self = std::static_pointer_cast<SendLogs>(cmd.shared_from_this());
    auto work = std::make_shared<VLSvc::UploadLogs>(*uploader, self, std::make_shared<PendingHold>(*this));
    work->start();
    answer(cmd);
}

} // namespace Ipc
