/*
 * Carries the registration commands between the asking and serving ends as JSON objects. Each
 * accept passes the command to the processor, which leaves its result in the command's fields
 * through the setters; serializeResp then writes those fields and deserializeResp restores them on
 * the asking end. Optional fields are left out at their default value, so writers and readers must
 * agree on what a missing key means.
 */
#include "servicelib/commands/RegistrationCmds.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"

namespace Ipc {
namespace {

constexpr const char* KEY_EMAIL = "email";
constexpr const char* KEY_ERR = "err";

} // namespace

// --- Register

Register::Register(std::shared_ptr<CmdProcessorI> processor, std::string regCode, RegType regType,
                   std::string svcAccount, std::string email, Cfg::Id userCfgId)
    : CmdVLSvcBase(TAG, std::move(processor)),
      regCode_(std::move(regCode)),
      email_(std::move(email)),
      userCfgId_(std::move(userCfgId)),
      svcAccount_(std::move(svcAccount)),
      regType_(regType)
{
}

Register::Register(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void Register::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object Register::serializeReq() const
{
    json::Object req;
    req["reg_code"] = regCode_;
    req["user_id"] = userCfgId_.str();
    // An empty account or email is not written, and deserializeReq reads both with asStringSafe so
    // that their absence is no error.
    if (!svcAccount_.empty())
        req["account"] = svcAccount_;
    if (!email_.empty())
        req[KEY_EMAIL] = email_;
    // USER is 0 and goes unwritten; SVC is sent as 1 and SVC_OPSDESK as 2. The numbers are the
    // wire format, so renumbering the enum changes what the other end reads.
    if (regType_ != USER)
        req["reg_type"] = static_cast<int>(regType_);
    return req;
}

void Register::deserializeReq(const json::Object& req)
{
    regCode_ = req["reg_code"].asString();
    userCfgId_ = Cfg::Id(req["user_id"]);
    svcAccount_ = req["account"].asStringSafe();
    email_ = req[KEY_EMAIL].asStringSafe();
    regType_ = static_cast<RegType>(req["reg_type"].asIntSafe());
}

json::Object Register::serializeResp() const
{
    json::Object resp;
    if (!msg_.empty())
        resp["msg"] = msg_;
    if (respOK_)
        resp["ok"] = true;
    // This is the same field the request filled, so without a call to setRespEmail the client's
    // own address goes back to it.
    if (!email_.empty())
        resp[KEY_EMAIL] = email_;
    if (tryAgainWithAccount_)
        resp["try_again"] = true;
    return resp;
}

void Register::deserializeResp(const json::Object& resp)
{
    msg_ = resp["msg"].asStringSafe();
    respOK_ = resp["ok"].asBoolSafe();
    // Overwrites the address the client sent, so after the response email() tells what the service
    // answered.
    email_ = resp[KEY_EMAIL].asStringSafe();
    tryAgainWithAccount_ = resp["try_again"].asBoolSafe();
}

// --- GenRegCode

GenRegCode::GenRegCode(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, std::string email)
    : CmdVLSvcBase(TAG, std::move(processor)), cfgId_(std::move(node)), email_(std::move(email))
{
}

GenRegCode::GenRegCode(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void GenRegCode::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object GenRegCode::serializeReq() const
{
    json::Object req;
    req["id"] = cfgId_.str();
    if (!email_.empty())
        req[KEY_EMAIL] = email_;
    return req;
}

void GenRegCode::deserializeReq(const json::Object& req)
{
    cfgId_ = Cfg::Id(req["id"]);
    email_ = req[KEY_EMAIL].asStringSafe();
}

json::Object GenRegCode::serializeResp() const
{
    json::Object resp;
    // Zero stands for no code, so it is never written: code 4711 gives {"code": 4711}, and a
    // failure with a text gives only "err".
    if (code_ != 0)
        resp["code"] = static_cast<long long>(code_);
    if (!err_.empty())
        resp[KEY_ERR] = err_;
    return resp;
}

void GenRegCode::deserializeResp(const json::Object& resp)
{
    // A missing code has to come out as 0, because ok() looks at the code alone and not at the
    // error text.
    code_ = resp["code"].asIntSafe();
    err_ = resp[KEY_ERR].asStringSafe();
}

// --- SvcRegistered

SvcRegistered::SvcRegistered(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void SvcRegistered::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object SvcRegistered::serializeResp() const
{
    json::Object resp;
    // Only a positive answer is written, so the reader takes an empty object as not registered.
    if (registered_)
        resp["resp"] = true;
    return resp;
}

void SvcRegistered::deserializeResp(const json::Object& resp) { registered_ = resp["resp"].asBoolSafe(); }

} // namespace Ipc
