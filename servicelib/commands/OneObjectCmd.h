#pragma once

#include "servicelib/commands/CmdVLSvcBase.h"
#include "shared/foundation/Json.h"

#include <memory>
#include <utility>

namespace Ipc {

// A command whose request and response are one JSON object each, passed through as they
// stand: the request's parameters until the response replaces them.
class OneObjectCmd : public CmdVLSvcBase {
public:
    json::Object serializeReq() const override { return obj_; }
    void deserializeReq(const json::Object& req) override { obj_ = req; }
    json::Object serializeResp() const override { return obj_; }
    void deserializeResp(const json::Object& resp) override { obj_ = resp; }

    const json::Object& reqParams() const noexcept { return obj_; }
    void setResp(json::Object resp) { obj_ = std::move(resp); }
    const json::Object& resp() const noexcept { return obj_; }

protected:
    OneObjectCmd(unsigned char tag, std::shared_ptr<CmdProcessorI> processor, json::Object params = {})
        : CmdVLSvcBase(tag, std::move(processor)), obj_(std::move(params))
    {
    }
    OneObjectCmd(const OneObjectCmd&) = default;
    OneObjectCmd(OneObjectCmd&&) = default;

private:
    json::Object obj_;
};

} // namespace Ipc
