#pragma once

#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CmdVLSvcBase.h"

#include <cstdint>
#include <string>

namespace Ipc {

// Registers a user, or the service node, with the operator's server.
//
// Request {"reg_code" (required), "user_id" (always), "account", "email", "reg_type"};
// response {"msg", "ok", "email", "try_again"}. The one email field serves both
// directions: the service may replace what the client sent, and the response carries
// whatever the field holds when the service answers.
class Register : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 23;
    enum RegType : int {
        USER = 0,          // the desktop program's registration of its user
        SVC = 1,           // the service node, from the desktop program
        SVC_OPSDESK = 2,   // the service node, on behalf of the administration tool
    };

    Register(std::shared_ptr<CmdProcessorI> processor, std::string regCode, RegType regType, std::string svcAccount,
             std::string email, Cfg::Id userCfgId);
    explicit Register(std::shared_ptr<CmdProcessorI> processor);
    Register(const Register&) = default;
    Register(Register&&) = default;

    const char* name() const override { return "Register"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Web; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& regCode() const noexcept { return regCode_; }
    RegType regType() const noexcept { return regType_; }
    const std::string& svcAccount() const noexcept { return svcAccount_; }
    const std::string& email() const noexcept { return email_; }
    const Cfg::Id& userCfgId() const noexcept { return userCfgId_; }

    void setResp(bool ok, std::string msg)
    {
        respOK_ = ok;
        msg_ = std::move(msg);
    }
    void setRespEmail(std::string email) { email_ = std::move(email); }
    void setTryAgainWithAccount(bool tryAgain) { tryAgainWithAccount_ = tryAgain; }
    bool respOK() const noexcept { return respOK_; }
    const std::string& respErrMsg() const noexcept { return msg_; }
    bool tryAgainWithAccount() const noexcept { return tryAgainWithAccount_; }

private:
    std::string regCode_;
    std::string email_;
    Cfg::Id userCfgId_;
    std::string svcAccount_;
    RegType regType_ = USER;
    bool respOK_ = false;
    bool tryAgainWithAccount_ = false;
    std::string msg_;
};

// Asks the operator's server for a registration code of a node. Request {"id" (always),
// "email"}; response {"code", "err"}, each only when set.
class GenRegCode : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 32;

    GenRegCode(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, std::string email);
    explicit GenRegCode(std::shared_ptr<CmdProcessorI> processor);
    GenRegCode(const GenRegCode&) = default;
    GenRegCode(GenRegCode&&) = default;

    const char* name() const override { return "Gen Reg Code"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const Cfg::Id& cfgId() const noexcept { return cfgId_; }
    const std::string& email() const noexcept { return email_; }
    void setResp(std::int64_t code) { code_ = code; }
    void setErr(std::string err) { err_ = std::move(err); }
    // A code of 0 is no code.
    bool ok() const noexcept { return code_ != 0; }
    std::int64_t code() const noexcept { return code_; }
    const std::string& err() const noexcept { return err_; }

private:
    Cfg::Id cfgId_;
    std::string email_;
    std::int64_t code_ = 0;
    std::string err_;
};

// Whether the service node is registered. Empty request; response {"resp": true} when
// it is, {} when not.
class SvcRegistered : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 36;

    explicit SvcRegistered(std::shared_ptr<CmdProcessorI> processor);
    SvcRegistered(const SvcRegistered&) = default;
    SvcRegistered(SvcRegistered&&) = default;

    const char* name() const override { return "Svc Registered"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    void setResp(bool registered) { registered_ = registered; }
    bool resp() const noexcept { return registered_; }

private:
    bool registered_ = false;
};

} // namespace Ipc
