#include "service/core/Listener.h"

#include "service/core/Config.h"
#include "service/core/Svc.h"
#include "service/jobs/Uploader.h"
#include "servicelib/commands/MailingCmds.h"
#include "shared/ipc/HostPort.h"

namespace Ipc {

// Answered at once; the check runs in the background.
void Listener::visit(UploadQueued& cmd)
{
    if (VLSvc::Uploader* uploader = svc().uploader())
        uploader->checkDB(HostPort(cmd.dbHost(), false, VLSvc::Config::DEF_DB_PORT).str(), cmd.dbName());
    answer(cmd);
}

} // namespace Ipc
