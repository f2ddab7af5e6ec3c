/*
 * Transfers a document's named data and carries the requests that change a document's id or
 * database. GetData has raw bytes in its response and SetData in its request: the JSON body
 * announces the size, and the overridden Done steps move the bytes after it. The base's Done step
 * runs only once the transfer is complete, so it does not see a half-moved payload. ChangeDocId
 * and MoveDocToDB put two texts in the request and no bytes.
 */
#include "outside/libVLDB/DataCmds.h"

#include "outside/libVLDB/CmdProcessorDBI.h"

namespace Ipc::DB {

GetData::GetData(std::shared_ptr<CmdProcessorI> processor, std::string docId, std::string dataName)
    : CmdDBBase(TAG, std::move(processor)), docId_(std::move(docId)), dataName_(std::move(dataName))
{
}

GetData::GetData(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void GetData::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object GetData::serializeReq() const
{
    json::Object req;
    req["d"] = docId_;
    req["n"] = dataName_;
    return req;
}

void GetData::deserializeReq(const json::Object& req)
{
    docId_ = req["d"].asString();
    dataName_ = req["n"].asString();
}

json::Object GetData::serializeResp() const
{
    json::Object resp;
    // sendRespDone sends data_.size() bytes later, so data_ must not change between the two steps.
    resp[KEY_SIZE] = data_.size();
    if (!error_.empty())
        resp["e"] = error_;
    return resp;
}

void GetData::sendRespDone()
{
    // self in the callback keeps the command, and with it data_, alive until the bytes are
    // written.
    auto self = shared_from_this();
    sendPayload(data_.data(), data_.size(), [this, self] { CmdDBBase::sendRespDone(); });
}

void GetData::deserializeResp(const json::Object& resp)
{
    // Checked here, before readRespDone reserves memory for it. "sz" is required even beside an
    // error text, where it may be 0.
    announced_ = payloadSize(resp);
    error_ = resp["e"].asStringSafe();
}

void GetData::readRespDone()
{
    auto self = shared_from_this();
    // The broker writes straight into the command's own data_, so self must hold the command until
    // the last chunk is in.
    readPayload(announced_, data_, [this, self] { CmdDBBase::readRespDone(); });
}

SetData::SetData(std::shared_ptr<CmdProcessorI> processor, std::string docId, std::string dataName,
                 SharedMemBuffer data)
    : CmdDBBase(TAG, std::move(processor)), docId_(std::move(docId)), dataName_(std::move(dataName)),
      data_(std::move(data))
{
}

SetData::SetData(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void SetData::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object SetData::serializeReq() const
{
    json::Object req;
    req["d"] = docId_;
    req["n"] = dataName_;
    req[KEY_SIZE] = data_.size();
    return req;
}

void SetData::sendReqDone()
{
    auto self = shared_from_this();
    // Empty data is allowed: sendPayload then calls the base step at once.
    sendPayload(data_.data(), data_.size(), [this, self] { CmdDBBase::sendReqDone(); });
}

void SetData::deserializeReq(const json::Object& req)
{
    docId_ = req["d"].asString();
    dataName_ = req["n"].asString();
    announced_ = payloadSize(req);
}

void SetData::readReqDone()
{
    auto self = shared_from_this();
    readPayload(announced_, [this, self](SharedMemBuffer data) {
        // Stored before the base step, so that whatever follows finds the data complete. This form
        // of readPayload yields shared memory that the connection may reuse for a later payload.
        data_ = std::move(data);
        CmdDBBase::readReqDone();
    });
}

ChangeDocId::ChangeDocId(std::shared_ptr<CmdProcessorI> processor, std::string oldId, std::string newId)
    : CmdDBBase(TAG, std::move(processor)), oldId_(std::move(oldId)), newId_(std::move(newId))
{
}

ChangeDocId::ChangeDocId(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void ChangeDocId::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object ChangeDocId::serializeReq() const
{
    json::Object req;
    req["o"] = oldId_;
    // "n" is the new id here, while in GetData and SetData it is the data's name.
    req["n"] = newId_;
    return req;
}

void ChangeDocId::deserializeReq(const json::Object& req)
{
    oldId_ = req["o"].asString();
    newId_ = req["n"].asString();
}

MoveDocToDB::MoveDocToDB(std::shared_ptr<CmdProcessorI> processor, std::string docId, std::string targetDB)
    : CmdDBBase(TAG, std::move(processor)), docId_(std::move(docId)), targetDB_(std::move(targetDB))
{
}

MoveDocToDB::MoveDocToDB(std::shared_ptr<CmdProcessorI> processor) : CmdDBBase(TAG, std::move(processor)) {}

void MoveDocToDB::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object MoveDocToDB::serializeReq() const
{
    json::Object req;
    req["d"] = docId_;
    req["t"] = targetDB_;
    return req;
}

void MoveDocToDB::deserializeReq(const json::Object& req)
{
    docId_ = req["d"].asString();
    targetDB_ = req["t"].asString();
}

} // namespace Ipc::DB
