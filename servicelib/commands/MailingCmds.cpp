/*
 * Turns the mailing commands' fields into JSON objects and back, and hands each command to the
 * processor overload for its own type. The asking end builds a command with its request fields and
 * calls serializeReq; the serving end builds one from the processor alone and lets deserializeReq
 * fill it. For UpdateStatus and AutoDBCleanup the error text then travels back through
 * serializeResp and deserializeResp. PriceEst leaves its JSON to OneObjectCmd.
 */
#include "servicelib/commands/MailingCmds.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"

namespace Ipc {
namespace {

constexpr const char* KEY_DB_HOST = "db_host";
constexpr const char* KEY_DB_NAME = "db_name";
constexpr const char* KEY_ERR = "err";

// Shared by UploadQueued and UpdateStatus, so a key added or dropped here must be matched in both
// their deserializeReq methods.
json::Object dbReq(const std::string& host, const std::string& name)
{
    json::Object req;
    req[KEY_DB_HOST] = host;
    req[KEY_DB_NAME] = name;
    return req;
}

} // namespace

// --- UploadQueued

UploadQueued::UploadQueued(std::shared_ptr<CmdProcessorI> processor, std::string dbHost, std::string dbName)
    : CmdVLSvcBase(TAG, std::move(processor)), dbHost_(std::move(dbHost)), dbName_(std::move(dbName))
{
}

UploadQueued::UploadQueued(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

// Here *this is an UploadQueued, so the compiler picks that visit overload; one accept in the base
// class could not, which is why each command repeats this line.
void UploadQueued::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object UploadQueued::serializeReq() const { return dbReq(dbHost_, dbName_); }

void UploadQueued::deserializeReq(const json::Object& req)
{
    // Both strings are read before either field is assigned, so a read that throws on the second
    // leaves the old host and name rather than a mix.
    std::string host = req[KEY_DB_HOST].asString();
    std::string name = req[KEY_DB_NAME].asString();
    dbHost_ = std::move(host);
    dbName_ = std::move(name);
}

// --- UpdateStatus

UpdateStatus::UpdateStatus(std::shared_ptr<CmdProcessorI> processor, std::string dbHost, std::string dbName)
    : CmdVLSvcBase(TAG, std::move(processor)), dbHost_(std::move(dbHost)), dbName_(std::move(dbName))
{
}

UpdateStatus::UpdateStatus(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void UpdateStatus::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object UpdateStatus::serializeReq() const { return dbReq(dbHost_, dbName_); }

void UpdateStatus::deserializeReq(const json::Object& req)
{
    std::string host = req[KEY_DB_HOST].asString();
    std::string name = req[KEY_DB_NAME].asString();
    dbHost_ = std::move(host);
    dbName_ = std::move(name);
}

json::Object UpdateStatus::serializeResp() const
{
    json::Object resp;
    resp[KEY_ERR] = err_;  // the client tells success by the empty text
    return resp;
}

void UpdateStatus::deserializeResp(const json::Object& resp) { err_ = resp[KEY_ERR].asStringSafe(); }

// --- PriceEst

PriceEst::PriceEst(std::shared_ptr<CmdProcessorI> processor, json::Object params)
    : OneObjectCmd(TAG, std::move(processor), std::move(params))
{
}

PriceEst::PriceEst(std::shared_ptr<CmdProcessorI> processor) : OneObjectCmd(TAG, std::move(processor)) {}

void PriceEst::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

// --- ProcessPack

ProcessPack::ProcessPack(std::shared_ptr<CmdProcessorI> processor, std::string dbHostPort, std::string dbName,
                         std::string packId)
    : CmdVLSvcBase(TAG, std::move(processor)),
      dbHostPort_(std::move(dbHostPort)),
      dbName_(std::move(dbName)),
      packId_(std::move(packId))
{
}

ProcessPack::ProcessPack(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void ProcessPack::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object ProcessPack::serializeReq() const
{
    json::Object req;
    // Host and port travel as one string under a key of their own, so dbReq does not fit this
    // request.
    req["db_conn"] = dbHostPort_;
    req[KEY_DB_NAME] = dbName_;
    req["id"] = packId_;
    return req;
}

void ProcessPack::deserializeReq(const json::Object& req)
{
    std::string hostPort = req["db_conn"].asString();
    std::string name = req[KEY_DB_NAME].asString();
    std::string id = req["id"].asString();
    dbHostPort_ = std::move(hostPort);
    dbName_ = std::move(name);
    packId_ = std::move(id);
}

// --- AutoDBCleanup

AutoDBCleanup::AutoDBCleanup(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void AutoDBCleanup::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object AutoDBCleanup::serializeResp() const
{
    json::Object resp;
    // Success gives {} and a failure such as "busy" gives {"err": "busy"}, whereas UpdateStatus
    // writes the key either way.
    if (!err_.empty())
        resp[KEY_ERR] = err_;
    return resp;
}

// Relies on the Safe read giving "" for a missing key, since that is how success arrives.
void AutoDBCleanup::deserializeResp(const json::Object& resp) { err_ = resp[KEY_ERR].asStringSafe(); }

} // namespace Ipc
