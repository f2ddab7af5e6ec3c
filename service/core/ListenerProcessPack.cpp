// The visit that hands a captured mailing to the automatic processor.
#include "service/core/Listener.h"

#include "service/core/Config.h"
#include "service/core/Svc.h"
#include "service/jobs/AutoProcessor.h"
#include "servicelib/commands/MailingCmds.h"

#include <mutex>

namespace Ipc {

void Listener::visit(ProcessPack& cmd)
{
    VLSvc::AutoProcessor* processor = svc().autoProcessor();
    if (!processor) {
        answer(cmd);
        return;
    }
    // A mail about the request (the service is stopping) goes after the answer and
    // outside the processor's mutex, so a slow mail server delays neither.
    VLSvc::AutoProcessor::Mails mails(svc().config());
    {
        std::lock_guard lock(processor->mutex());
        processor->addToQ(cmd.packId(), cmd.dbHostPort(), cmd.dbName(), false, mails);
    }
    answer(cmd);
    mails.send();
}

} // namespace Ipc
