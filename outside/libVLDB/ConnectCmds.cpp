/*
 * Carries the opening of a database, the list of database names and the information report as
 * JSON. A request written by serializeReq is rebuilt by deserializeReq in a command made with the
 * processor-only constructor. The answer is set with setResp and travels back through
 * serializeResp and deserializeResp. DBNames has no request fields, so it leaves the request side
 * to its base.
 */
#include "outside/libVLDB/ConnectCmds.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/JsonFields.h"

namespace Ipc::DB {

Connect::Connect(std::shared_ptr<CmdProcessorI> processor, std::string name, OpenMode mode)
    : CmdDBBase(TAG, std::move(processor)), dbName_(std::move(name)), mode_(mode)
{
}

// The mode is CREATE until deserializeReq has read "m".
Connect::Connect(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void Connect::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object Connect::serializeReq() const
{
    json::Object req;
    req["n"] = dbName_;
    // Sent as a number, so the values of OpenMode are part of the protocol: EXISTING goes out as
    // 1.
    req["m"] = static_cast<int>(mode_);
    return req;
}

void Connect::deserializeReq(const json::Object& req)
{
    dbName_ = req["n"].asString();
    mode_ = static_cast<OpenMode>(req["m"].asInt());
}

json::Object Connect::serializeResp() const
{
    json::Object resp;
    // An empty text means success and is not sent. The reader gets an empty text for the missing
    // key, so connectOK() is true there too.
    if (!error_.empty())
        resp["e"] = error_;
    return resp;
}

void Connect::deserializeResp(const json::Object& resp) { error_ = resp["e"].asStringSafe(); }

DBNames::DBNames(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void DBNames::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object DBNames::serializeResp() const
{
    json::Object resp;
    resp["l"] = fields::toArray(names_);
    return resp;
}

void DBNames::deserializeResp(const json::Object& resp) { names_ = fields::textList(resp["l"]); }

DBInfo::DBInfo(std::shared_ptr<CmdProcessorI> processor, std::string name, bool details)
    : CmdDBBase(TAG, std::move(processor)), dbName_(std::move(name)), details_(details)
{
}

DBInfo::DBInfo(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void DBInfo::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object DBInfo::serializeReq() const
{
    json::Object req;
    req["n"] = dbName_;
    // "d" is written only when true; asBoolSafe reads its absence as false.
    if (details_)
        req["d"] = true;
    return req;
}

void DBInfo::deserializeReq(const json::Object& req)
{
    dbName_ = req["n"].asString();
    details_ = req["d"].asBoolSafe();
}

json::Object DBInfo::serializeResp() const
{
    json::Object resp;
    resp["r"] = text_;
    return resp;
}

void DBInfo::deserializeResp(const json::Object& resp) { text_ = resp["r"].asString(); }

} // namespace Ipc::DB
