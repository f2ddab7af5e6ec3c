// The visit that starts a run of the database cleanup and answers when it ends.
#include "service/core/Listener.h"

#include "service/core/Svc.h"
#include "service/jobs/DBCleanup.h"
#include "servicelib/commands/MailingCmds.h"

#include <utility>

namespace Ipc {

namespace {

// The one answer of an AutoDBCleanup request; a request dropped unanswered (the
// service stops before the run could end) is answered as interrupted.
class CleanupAnswer {
public:
    CleanupAnswer(Listener& listener, std::shared_ptr<AutoDBCleanup> request)
        : listener_(listener), request_(std::move(request))
    {
    }
    CleanupAnswer(const CleanupAnswer&) = delete;
    CleanupAnswer& operator=(const CleanupAnswer&) = delete;
    ~CleanupAnswer() { send(VLSvc::DBCleanup::INTERRUPTED_TEXT); }

    void send(const std::string& text)
    {
        if (!request_)
            return;
        request_->setResp(text);
        listener_.onRespReady(std::exchange(request_, nullptr));
    }

private:
    Listener& listener_;
    std::shared_ptr<AutoDBCleanup> request_;
};

} // namespace

void Listener::visit(AutoDBCleanup& cmd)
{
    incrPending();
    auto answer =
        std::make_shared<CleanupAnswer>(*this, std::static_pointer_cast<AutoDBCleanup>(cmd.shared_from_this()));
    VLSvc::DBCleanup* cleanup = svc().dbCleanup();
    if (!cleanup)
        return;  // answered as interrupted when the last holder goes
    cleanup->start([answer](const std::string& text) { answer->send(text); });
}

} // namespace Ipc
