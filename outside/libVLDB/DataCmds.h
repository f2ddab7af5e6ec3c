#pragma once

#include "outside/libVLDB/CmdDBBase.h"

#include <string>

namespace Ipc::DB {

// Reads one data file (a page) of a document. Request {"d": document, "n": name};
// response {"sz": n} followed by the n bytes, with {"e": error text} besides when the
// server has no such file (then n is 0).
class GetData : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 7;

    GetData(std::shared_ptr<CmdProcessorI> processor, std::string docId, std::string dataName);
    explicit GetData(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Get Data"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::File; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void sendRespDone() override;
    void deserializeResp(const json::Object& resp) override;
    void readRespDone() override;

    const std::string& docId() const noexcept { return docId_; }
    const std::string& dataName() const noexcept { return dataName_; }

    void setResp(MemBuffer<0> data) { data_ = std::move(data); }
    // The file cannot be read: the answer is the error, without bytes.
    void setError(std::string error)
    {
        error_ = std::move(error);
        data_ = MemBuffer<0>();
    }
    MemBuffer<0>& resp() noexcept { return data_; }
    const MemBuffer<0>& resp() const noexcept { return data_; }
    // False when the server answered with an error (an empty page is no error).
    bool respOK() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }

private:
    std::string docId_;
    std::string dataName_;
    MemBuffer<0> data_;
    std::string error_;
    std::uint64_t announced_ = 0;
};

// Stores one data file (a page) of a document. Request {"d": document, "n": name,
// "sz": n} followed by the n bytes; empty response.
class SetData : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 8;

    SetData(std::shared_ptr<CmdProcessorI> processor, std::string docId, std::string dataName, SharedMemBuffer data);
    explicit SetData(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Set Data"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::File; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void sendReqDone() override;
    void deserializeReq(const json::Object& req) override;
    void readReqDone() override;

    const std::string& docId() const noexcept { return docId_; }
    const std::string& dataName() const noexcept { return dataName_; }
    const SharedMemBuffer& data() const noexcept { return data_; }

private:
    std::string docId_;
    std::string dataName_;
    SharedMemBuffer data_;
    std::uint64_t announced_ = 0;
};

// Copies a document's data files to a new document id. Request {"o": old, "n": new}.
class ChangeDocId : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 13;

    ChangeDocId(std::shared_ptr<CmdProcessorI> processor, std::string oldId, std::string newId);
    explicit ChangeDocId(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Change Doc Id"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const std::string& oldId() const noexcept { return oldId_; }
    const std::string& newId() const noexcept { return newId_; }

private:
    std::string oldId_;
    std::string newId_;
};

// Moves a document's data files into another database. Request {"d": document,
// "t": target database}.
class MoveDocToDB : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 20;

    MoveDocToDB(std::shared_ptr<CmdProcessorI> processor, std::string docId, std::string targetDB);
    explicit MoveDocToDB(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Move Doc To DB"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const std::string& docId() const noexcept { return docId_; }
    const std::string& targetDB() const noexcept { return targetDB_; }

private:
    std::string docId_;
    std::string targetDB_;
};

} // namespace Ipc::DB
