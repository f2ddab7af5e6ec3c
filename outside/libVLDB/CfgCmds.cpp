/*
 * Turns three configuration commands into their JSON bodies and back. A sender fills a command
 * through the long constructor and serializeReq writes it; a receiver starts from the
 * processor-only constructor and deserializeReq fills it in. accept leads to the visit for the
 * command's class. For the two commands that return data, setResp, serializeResp and
 * deserializeResp carry the answer back. The short keys must match within each serialize and
 * deserialize pair.
 */
#include "outside/libVLDB/CfgCmds.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/JsonFields.h"

namespace Ipc::DB {
namespace {

// An explicit JSON null rather than an empty handle, so value_ can be examined before any body has
// been parsed.
json::Value nullValue() { return json::Value(json_null()); }

// Only an object is a stored part; anything else means "none".
json::Value partOrNull(const json::Value& value) { return value.isObject() ? value : nullValue(); }

} // namespace

GetCfgPart::GetCfgPart(std::shared_ptr<CmdProcessorI> processor, std::string key)
    : CmdDBBase(TAG, std::move(processor)), key_(std::move(key)), value_(nullValue())
{
}

GetCfgPart::GetCfgPart(std::shared_ptr<CmdProcessorI> processor)
    : CmdDBBase(TAG, std::move(processor)), value_(nullValue())
{
}

void GetCfgPart::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object GetCfgPart::serializeReq() const
{
    json::Object req;
    req["k"] = key_;
    return req;
}

void GetCfgPart::deserializeReq(const json::Object& req) { key_ = req["k"].asString(); }

json::Object GetCfgPart::serializeResp() const
{
    json::Object resp;
    // A null or an empty handle from setResp() leaves "v" out, and deserializeResp turns the
    // missing key back into null.
    if (value_.isObject())
        resp["v"] = value_;
    return resp;
}

void GetCfgPart::deserializeResp(const json::Object& resp) { value_ = partOrNull(resp["v"]); }

SetCfgPart::SetCfgPart(std::shared_ptr<CmdProcessorI> processor, std::string key, json::Value value)
    : CmdDBBase(TAG, std::move(processor)), key_(std::move(key)), value_(partOrNull(value))
{
}

SetCfgPart::SetCfgPart(std::shared_ptr<CmdProcessorI> processor)
    : CmdDBBase(TAG, std::move(processor)), value_(nullValue())
{
}

void SetCfgPart::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object SetCfgPart::serializeReq() const
{
    json::Object req;
    req["k"] = key_;
    if (value_.isObject())
        req["v"] = value_;
    return req;
}

void SetCfgPart::deserializeReq(const json::Object& req)
{
    key_ = req["k"].asString();
    const json::Value value = req["v"];
    // A missing or null "v" means removal. Other types, such as 7 or "x", are refused first,
    // because partOrNull would turn them into null and so into a removal.
    if (!value.isEmpty() && !value.isObject() && !value.isNull())
        throw json::Exc("Configuration part must be an object");
    value_ = partOrNull(value);
}

CfgIds::CfgIds(std::shared_ptr<CmdProcessorI> processor, std::string prefix)
    : CmdDBBase(TAG, std::move(processor)), prefix_(std::move(prefix))
{
}

CfgIds::CfgIds(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void CfgIds::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object CfgIds::serializeReq() const
{
    json::Object req;
    req["p"] = prefix_;
    return req;
}

void CfgIds::deserializeReq(const json::Object& req) { prefix_ = req["p"].asString(); }

json::Object CfgIds::serializeResp() const
{
    json::Object resp;
    resp["l"] = fields::toArray(keys_);
    return resp;
}

void CfgIds::deserializeResp(const json::Object& resp) { keys_ = fields::textList(resp["l"]); }

} // namespace Ipc::DB
