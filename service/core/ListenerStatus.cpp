// The visit that asks for a status update of one mailing database from the operator.
#include "service/core/Listener.h"

#include "service/core/Svc.h"
#include "service/jobs/StatusUpdater.h"
#include "servicelib/commands/MailingCmds.h"
#include "shared/ipc/HostPort.h"

namespace Ipc {

namespace {

// The one answer of an UpdateStatus request: the check's error text, or, when the request
// is dropped without being answered (the service stops), the stopping text.
class StatusAnswer {
public:
    static constexpr const char* STOPPING_TEXT = "Service stopping";

    StatusAnswer(Listener& listener, std::shared_ptr<UpdateStatus> request)
        : listener_(listener), request_(std::move(request))
    {
    }
    StatusAnswer(const StatusAnswer&) = delete;
    StatusAnswer& operator=(const StatusAnswer&) = delete;
    ~StatusAnswer() { send(STOPPING_TEXT); }

    void send(const std::string& errorText)
    {
        if (!request_)
            return;
        request_->setErr(errorText);
        listener_.onRespReady(std::exchange(request_, nullptr));
    }

private:
    Listener& listener_;
    std::shared_ptr<UpdateStatus> request_;
};

} // namespace

void Listener::visit(UpdateStatus& cmd)
{
    incrPending();
    auto answer = std::make_shared<StatusAnswer>(*this, std::static_pointer_cast<UpdateStatus>(cmd.shared_from_this()));
    VLSvc::StatusUpdater* updater = svc().statusUpdater();
    if (!updater)
        return;  // answered as stopping when the last holder goes
    const std::string hostPort = HostPort(cmd.dbHost(), false, VLSvc::StatusUpdater::DEFAULT_DB_PORT).str();
    updater->checkDB(hostPort, cmd.dbName(), [answer](const std::string& errorText) { answer->send(errorText); });
}

} // namespace Ipc
