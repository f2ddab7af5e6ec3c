#pragma once

#include "servicelib/commands/CmdVLSvcBase.h"
#include "shared/inet/InetCfg.h"

#include <string>

namespace Ipc {

// Carries a discovery answer (or the empty object of a time-out) to a local processor.
// Never sent: the discovery client builds it and dispatches it itself.
class GuiFwd : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 28;

    GuiFwd(std::shared_ptr<CmdProcessorI> processor, json::Object params);
    explicit GuiFwd(std::shared_ptr<CmdProcessorI> processor);
    GuiFwd(const GuiFwd&) = default;
    GuiFwd(GuiFwd&&) = default;

    const char* name() const override { return "GUI Forward"; }
    void accept(CmdProcessorVLSvcI& processor) override;

    const json::Object& params() const noexcept { return params_; }

private:
    json::Object params_;
};

// Tests mail settings by sending a message with them. The request is the settings'
// own JSON; response {"msg": result text}, always written and required.
class SmtpTest : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 31;

    SmtpTest(std::shared_ptr<CmdProcessorI> processor, const Inet::EmailCfg& emailCfg);
    explicit SmtpTest(std::shared_ptr<CmdProcessorI> processor);
    SmtpTest(const SmtpTest&) = default;
    SmtpTest(SmtpTest&&) = default;

    const char* name() const override { return "SMTP Test"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const Inet::EmailCfg& emailCfg() const noexcept { return emailCfg_; }
    void setResp(std::string msg) { msg_ = std::move(msg); }
    const std::string& respMsg() const noexcept { return msg_; }

private:
    Inet::EmailCfg emailCfg_;
    std::string msg_;
};

} // namespace Ipc
