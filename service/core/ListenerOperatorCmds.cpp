// The command server's visits that ask the operator's server or a mail server for a
// client. Each blocks its worker thread for the exchange (bounded by the call limits) and
// answers inside the visit; failures become the answer, never a closed connection.
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "service/jobs/OperatorQueries.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/ServiceCmds.h"

namespace Ipc {

namespace {

// A stop or restart of the service gives up the call in flight: the tear-down must not
// wait for an operator that does not answer.
Inet::RequestI::StopHook whileRunning(VLSvc::Svc& svc)
{
    return [&svc] { return svc.state() != VLSvc::Svc::Running; };
}

} // namespace

void Listener::visit(PriceEst& cmd)
{
    cmd.setResp(VLSvc::priceEstimate(svc().config(), cmd.reqParams(), whileRunning(svc())));
    answer(cmd);
}

void Listener::visit(OpsDeskIdsList& cmd)
{
    cmd.setResp(VLSvc::opsDeskIdsList(svc().config(), cmd.reqParams(), whileRunning(svc())));
    answer(cmd);
}

void Listener::visit(GenRegCode& cmd)
{
    VLSvc::RegCodeReply reply = VLSvc::requestRegCode(svc().config(), cmd.cfgId(), cmd.email(), whileRunning(svc()));
    cmd.setResp(reply.code);
    cmd.setErr(std::move(reply.err));
    answer(cmd);
}

void Listener::visit(SmtpTest& cmd)
{
    cmd.setResp(VLSvc::smtpTest(svc().config(), cmd.emailCfg()));
    answer(cmd);
}

} // namespace Ipc
