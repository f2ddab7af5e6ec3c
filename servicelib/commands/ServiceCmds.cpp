/*
 * Implements two commands. GuiFwd only carries a JSON object to a visitor, while SmtpTest also
 * turns its mail settings and its result text into JSON and back. Each accept passes the command
 * to the visit overload chosen by its own static type.
 */
#include "servicelib/commands/ServiceCmds.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"

namespace Ipc {

// --- GuiFwd

GuiFwd::GuiFwd(std::shared_ptr<CmdProcessorI> processor, json::Object params)
    : CmdVLSvcBase(TAG, std::move(processor)), params_(std::move(params))
{
}

GuiFwd::GuiFwd(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void GuiFwd::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

// --- SmtpTest

SmtpTest::SmtpTest(std::shared_ptr<CmdProcessorI> processor, const Inet::EmailCfg& emailCfg)
    : CmdVLSvcBase(TAG, std::move(processor)), emailCfg_(emailCfg)
{
}

SmtpTest::SmtpTest(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void SmtpTest::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object SmtpTest::serializeReq() const
{
    json::Object req;
    emailCfg_.serialize(req);
    return req;
}

void SmtpTest::deserializeReq(const json::Object& req)
{
    // Parsing fills a new object first, so a throw leaves emailCfg_ as it was and nothing from an
    // earlier request stays behind.
    Inet::EmailCfg fresh;
    fresh.deserialize(req);
    emailCfg_ = std::move(fresh);
}

json::Object SmtpTest::serializeResp() const
{
    json::Object resp;
    resp["msg"] = msg_;
    return resp;
}

void SmtpTest::deserializeResp(const json::Object& resp) { msg_ = resp["msg"].asString(); }

} // namespace Ipc
