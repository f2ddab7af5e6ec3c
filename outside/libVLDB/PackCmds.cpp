/*
 * Carries mailing records and their bytes between client and server as commands that turn their
 * fields into JSON and back. The client fills a command and serialises the request; the server
 * starts from the constructor that takes just a processor, fills it with deserializeReq and, where
 * there is an answer, supplies it with setResp for the client's deserializeResp. Commands with
 * bytes announce the size in the JSON and transfer the bytes in the Done step that follows, before
 * the base class continues. UpdatePackInfo and GetPack keep request and answer in the same
 * pointer, so the answer replaces the request.
 */
#include "outside/libVLDB/PackCmds.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/JsonFields.h"

namespace Ipc::DB {
namespace {

constexpr const char* KEY_RECORD = "r";

// A present record must be an object with an id; absent gives null.
std::shared_ptr<PackInfo> optionalRecord(const json::Object& obj)
{
    const json::Value value = obj[KEY_RECORD];
    // A JSON null counts as absent too. Any other value must parse as a record, so a malformed one
    // raises an error instead of passing for "no record".
    if (value.isEmpty() || value.isNull())
        return nullptr;
    return std::make_shared<PackInfo>(PackInfo::fromJson(value.asObject()));
}

void putRecord(json::Object& obj, const std::shared_ptr<PackInfo>& info)
{
    // A null pointer leaves the key out, which optionalRecord turns back into null at the other
    // end.
    if (info)
        obj[KEY_RECORD] = info->toJson();
}

} // namespace

// The folder name is copied, so the caller's string need not outlive the constructor; a null
// pointer becomes the empty name.
GetPackInfos::GetPackInfos(ConstrArgs args)
    : CmdDBBase(TAG, std::move(args.processor)),
      folder_(args.folder ? *args.folder : std::string()),
      maxCount_(args.maxCount),
      startTime_(args.startTime),
      skipIds_(std::move(args.skipIds)),
      minStatus_(args.minStatus),
      maxStatus_(args.maxStatus)
{
}

GetPackInfos::GetPackInfos(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

// The static type of *this selects the visit for this command, so each class needs its own accept
// even though the bodies look alike.
void GetPackInfos::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object GetPackInfos::serializeReq() const
{
    json::Object req;
    req["f"] = folder_;
    // Leaving out a 0 loses nothing, because deserializeReq reads a missing count or time as 0.
    // The folder and both status limits are always written, since the reader requires them.
    if (maxCount_ != 0)
        req["c"] = maxCount_;
    if (startTime_ != 0)
        req["t"] = startTime_;
    if (!skipIds_.empty())
        req["x"] = fields::toArray(skipIds_);
    req["lo"] = minStatus_;
    req["hi"] = maxStatus_;
    return req;
}

void GetPackInfos::deserializeReq(const json::Object& req)
{
    folder_ = req["f"].asString();
    maxCount_ = static_cast<std::uint64_t>(req["c"].asIntSafe());
    startTime_ = req["t"].asIntSafe();
    // The ids travel as an array and become a set again here, so duplicates collapse and their
    // order is not kept.
    const std::vector<std::string> skip = fields::optionalTextList(req["x"]);
    skipIds_ = std::unordered_set<std::string>(skip.begin(), skip.end());
    minStatus_ = static_cast<int>(req["lo"].asInt());
    maxStatus_ = static_cast<int>(req["hi"].asInt());
}

void GetPackInfos::setResp(std::vector<PackInfo> infos, bool more)
{
    infos_ = std::move(infos);
    more_ = more;
}

json::Object GetPackInfos::serializeResp() const
{
    json::Object resp;
    resp["f"] = folder_;
    json::Array list;
    for (const PackInfo& info : infos_)
        list.push_back(info.toJson());
    resp["l"] = list;
    // Sent only when true; the reader takes a missing flag as false.
    if (more_)
        resp["more"] = true;
    return resp;
}

void GetPackInfos::deserializeResp(const json::Object& resp)
{
    folder_ = resp["f"].asStringSafe();
    const json::Value listValue = resp["l"];
    const json::Array& list = listValue.asArray();
    // Earlier results are dropped before parsing. If an element throws, infos_ holds just the
    // records before it and more_ keeps its old value.
    infos_.clear();
    infos_.reserve(list.size());
    for (const json::Value& element : list)
        infos_.push_back(PackInfo::fromJson(element.asObject()));
    more_ = resp["more"].asBoolSafe();
}

GetPackInfo::GetPackInfo(std::shared_ptr<CmdProcessorI> processor, const std::string& id)
    : CmdDBBase(TAG, std::move(processor)), id_(id)
{
}

GetPackInfo::GetPackInfo(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void GetPackInfo::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object GetPackInfo::serializeReq() const
{
    json::Object req;
    req["id"] = id_;
    return req;
}

void GetPackInfo::deserializeReq(const json::Object& req) { id_ = req["id"].asString(); }

json::Object GetPackInfo::serializeResp() const
{
    json::Object resp;
    putRecord(resp, info_);
    return resp;
}

void GetPackInfo::deserializeResp(const json::Object& resp) { info_ = optionalRecord(resp); }

UpdatePackInfo::UpdatePackInfo(std::shared_ptr<CmdProcessorI> processor, const PackInfo& info)
    : CmdDBBase(TAG, std::move(processor)), info_(std::make_shared<PackInfo>(info))
{
}

// Starts with an empty record because serializeReq dereferences info_ without a check.
UpdatePackInfo::UpdatePackInfo(std::shared_ptr<CmdProcessorI> processor)
    : CmdDBBase(TAG, std::move(processor)), info_(std::make_shared<PackInfo>())
{
}

void UpdatePackInfo::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object UpdatePackInfo::serializeReq() const
{
    json::Object req;
    req[KEY_RECORD] = info_->toJson();
    return req;
}

void UpdatePackInfo::deserializeReq(const json::Object& req)
{
    info_ = std::make_shared<PackInfo>(PackInfo::fromJson(req[KEY_RECORD].asObject()));
}

json::Object UpdatePackInfo::serializeResp() const
{
    json::Object resp;
    putRecord(resp, info_);
    return resp;
}

// A reply without a record sets info_ to null, so the request cannot be serialised again from this
// object afterwards.
void UpdatePackInfo::deserializeResp(const json::Object& resp) { info_ = optionalRecord(resp); }

// A null record is replaced by an empty one, because inf() and serializeReq dereference the
// pointer.
SavePack::SavePack(std::shared_ptr<CmdProcessorI> processor, std::shared_ptr<PackInfo> info, SharedMemBuffer data)
    : CmdDBBase(TAG, std::move(processor)), info_(info ? std::move(info) : std::make_shared<PackInfo>()),
      data_(std::move(data))
{
}

SavePack::SavePack(std::shared_ptr<CmdProcessorI> processor)
    : CmdDBBase(TAG, std::move(processor)), info_(std::make_shared<PackInfo>())
{
}

void SavePack::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object SavePack::serializeReq() const
{
    json::Object req;
    req[KEY_RECORD] = info_->toJson();
    // Must equal the byte count that sendReqDone sends: a buffer of 500 bytes is announced as 500,
    // and the same buffer then supplies them.
    req[KEY_SIZE] = data_.size();
    return req;
}

void SavePack::sendReqDone()
{
    // The captured pointer keeps the command and its buffer alive while the callback is pending.
    // The base step runs from the callback, not right after the call, so the command does not move
    // on ahead of its payload.
    auto self = shared_from_this();
    sendPayload(data_.data(), data_.size(), [this, self] { CmdDBBase::sendReqDone(); });
}

void SavePack::deserializeReq(const json::Object& req)
{
    info_ = std::make_shared<PackInfo>(PackInfo::fromJson(req[KEY_RECORD].asObject()));
    // Kept in a member because the bytes are read later, in readReqDone.
    announced_ = payloadSize(req);
}

void SavePack::readReqDone()
{
    auto self = shared_from_this();
    readPayload(announced_, [this, self](SharedMemBuffer data) {
        // The buffer must be in place before the base step runs, as later handling may read
        // packData().
        data_ = std::move(data);
        CmdDBBase::readReqDone();
    });
}

GetPack::GetPack(std::shared_ptr<CmdProcessorI> processor, const PackInfo& key)
    : CmdDBBase(TAG, std::move(processor)), info_(std::make_shared<PackInfo>(key))
{
}

GetPack::GetPack(std::shared_ptr<CmdProcessorI> processor)
    : CmdDBBase(TAG, std::move(processor)), info_(std::make_shared<PackInfo>())
{
}

void GetPack::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object GetPack::serializeReq() const
{
    json::Object req;
    req[KEY_RECORD] = info_->toJson();
    return req;
}

void GetPack::deserializeReq(const json::Object& req)
{
    info_ = std::make_shared<PackInfo>(PackInfo::fromJson(req[KEY_RECORD].asObject()));
}

// Call this before the response is serialised, since serializeResp takes both the record and the
// announced size from these members. An empty buffer is announced as size 0.
void GetPack::setResp(std::shared_ptr<PackInfo> info, SharedMemBuffer data)
{
    info_ = std::move(info);
    data_ = std::move(data);
}

json::Object GetPack::serializeResp() const
{
    json::Object resp;
    putRecord(resp, info_);
    resp[KEY_SIZE] = data_.size();
    return resp;
}

void GetPack::sendRespDone()
{
    auto self = shared_from_this();
    sendPayload(data_.data(), data_.size(), [this, self] { CmdDBBase::sendRespDone(); });
}

void GetPack::deserializeResp(const json::Object& resp)
{
    // The key sent with the request is lost here: info_ becomes the server's record, or null if
    // the reply has none.
    info_ = optionalRecord(resp);
    announced_ = payloadSize(resp);
}

void GetPack::readRespDone()
{
    auto self = shared_from_this();
    readPayload(announced_, [this, self](SharedMemBuffer data) {
        data_ = std::move(data);
        CmdDBBase::readRespDone();
    });
}

ErasePack::ErasePack(std::shared_ptr<CmdProcessorI> processor, std::string id)
    : CmdDBBase(TAG, std::move(processor)), id_(std::move(id))
{
}

ErasePack::ErasePack(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void ErasePack::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object ErasePack::serializeReq() const
{
    json::Object req;
    req["id"] = id_;
    return req;
}

// The id is required. This class adds no response handling of its own, so the base class deals
// with the reply.
void ErasePack::deserializeReq(const json::Object& req) { id_ = req["id"].asString(); }

} // namespace Ipc::DB
