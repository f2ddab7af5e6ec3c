/*
 * Gives three database commands their request JSON, their dispatch and their copies. A command
 * built with arguments writes them out through serializeReq, while one built from a processor
 * alone starts with default arguments and needs deserializeReq to fill them. accept hands the
 * command to the database processor behind the general interface.
 */
#include "outside/libVLDB/ProgressCmds.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/JsonFields.h"

namespace Ipc::DB {

Backup::Backup(std::shared_ptr<CmdProcessorI> processor, std::string path)
    : ProgressCmdDBBase(TAG, std::move(processor)), path_(std::move(path))
{
}

Backup::Backup(std::shared_ptr<CmdProcessorI> processor) : ProgressCmdDBBase(TAG, std::move(processor)) {}

// The static type of *this selects the visit overload, so this body is repeated in each command
// class; in a shared base it would see only the base type.
void Backup::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object Backup::serializeReq() const
{
    json::Object req;
    req["p"] = path_;
    return req;
}

void Backup::deserializeReq(const json::Object& req) { path_ = req["p"].asString(); }

// The copy constructor is private and out of reach of std::make_shared, so the member calls new
// itself.
std::shared_ptr<ProgressCmdDBBase> Backup::clone() const { return std::shared_ptr<Backup>(new Backup(*this)); }

Restore::Restore(std::shared_ptr<CmdProcessorI> processor, std::string path, bool all)
    : ProgressCmdDBBase(TAG, std::move(processor)), path_(std::move(path)), all_(all)
{
}

Restore::Restore(std::shared_ptr<CmdProcessorI> processor) : ProgressCmdDBBase(TAG, std::move(processor)) {}

void Restore::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object Restore::serializeReq() const
{
    json::Object req;
    req["p"] = path_;
    // Left out when false; deserializeReq relies on a missing member reading as false.
    if (all_)
        req["a"] = true;
    return req;
}

void Restore::deserializeReq(const json::Object& req)
{
    path_ = req["p"].asString();
    all_ = req["a"].asBoolSafe();
}

std::shared_ptr<ProgressCmdDBBase> Restore::clone() const { return std::shared_ptr<Restore>(new Restore(*this)); }

Cleanup::Cleanup(std::shared_ptr<CmdProcessorI> processor, std::unordered_set<std::string> usedIds)
    : ProgressCmdDBBase(TAG, std::move(processor)), usedIds_(std::move(usedIds))
{
}

Cleanup::Cleanup(std::shared_ptr<CmdProcessorI> processor) : ProgressCmdDBBase(TAG, std::move(processor)) {}

void Cleanup::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object Cleanup::serializeReq() const
{
    json::Object req;
    req["u"] = fields::toArray(usedIds_);
    return req;
}

void Cleanup::deserializeReq(const json::Object& req)
{
    const std::vector<std::string> used = fields::textList(req["u"]);
    // Duplicate ids collapse here, and the order of the array is lost.
    usedIds_ = std::unordered_set<std::string>(used.begin(), used.end());
}

std::shared_ptr<ProgressCmdDBBase> Cleanup::clone() const { return std::shared_ptr<Cleanup>(new Cleanup(*this)); }

} // namespace Ipc::DB
