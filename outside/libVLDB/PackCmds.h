#pragma once

#include "outside/libVLDB/CmdDBBase.h"
#include "outside/libVLDB/PackInfo.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Ipc::DB {

// Lists the summaries of one folder. Request {"f": folder, "c": maximum count,
// "t": start time, "x": [ids to skip], "lo": lowest status, "hi": status limit}
// ("c", "t" and "x" left out when 0 or empty); response {"f": folder, "l": [records],
// "more": true when the count limit cut the list}.
class GetPackInfos : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 9;

    struct ConstrArgs {
        std::shared_ptr<CmdProcessorI> processor;
        const std::string* folder = nullptr;  // null: "" (every folder)
        std::uint64_t maxCount = 0;           // 0: no limit
        std::int64_t startTime = 0;           // 0: from the first
        std::unordered_set<std::string> skipIds;
        int minStatus = -4;                   // inclusive
        int maxStatus = 100;                  // exclusive
    };

    explicit GetPackInfos(ConstrArgs args);
    explicit GetPackInfos(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Get Pack Infos"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& folder() const noexcept { return folder_; }
    std::uint64_t maxCount() const noexcept { return maxCount_; }
    std::int64_t startTime() const noexcept { return startTime_; }
    const std::unordered_set<std::string>& skipIds() const noexcept { return skipIds_; }
    int minStatus() const noexcept { return minStatus_; }
    int maxStatus() const noexcept { return maxStatus_; }

    void setResp(std::vector<PackInfo> infos, bool more);
    const std::vector<PackInfo>& resp() const noexcept { return infos_; }
    std::vector<PackInfo> moveResp() { return std::move(infos_); }
    bool more() const noexcept { return more_; }

private:
    std::string folder_;
    std::uint64_t maxCount_ = 0;
    std::int64_t startTime_ = 0;
    std::unordered_set<std::string> skipIds_;
    int minStatus_ = -4;
    int maxStatus_ = 100;
    std::vector<PackInfo> infos_;
    bool more_ = false;
};

// Reads one summary. Request {"id": id}; response {"r": record}, without "r" when
// there is none.
class GetPackInfo : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 10;

    GetPackInfo(std::shared_ptr<CmdProcessorI> processor, const std::string& id);
    explicit GetPackInfo(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Get Pack Info"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& id() const noexcept { return id_; }

    void setResp(std::shared_ptr<PackInfo> info) { info_ = std::move(info); }
    // The record, or null when there is none.
    const std::shared_ptr<PackInfo>& resp() const noexcept { return info_; }
    std::shared_ptr<PackInfo> moveResp() { return std::move(info_); }

private:
    std::string id_;
    std::shared_ptr<PackInfo> info_;
};

// Changes the fields of a summary that are not marked unchanged and applies its use
// records. Request {"r": record}; response {"r": record}, without "r" when there is
// no such mailing.
class UpdatePackInfo : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 11;

    UpdatePackInfo(std::shared_ptr<CmdProcessorI> processor, const PackInfo& info);
    explicit UpdatePackInfo(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Update Pack Info"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    // Before the reply: the requested update. After it: the server's answer, null when
    // the mailing does not exist.
    const std::shared_ptr<PackInfo>& pInf() const noexcept { return info_; }
    void setResp(std::shared_ptr<PackInfo> info) { info_ = std::move(info); }

private:
    std::shared_ptr<PackInfo> info_;
};

// Stores a mailing: its full summary and its serialised form. Request {"r": record,
// "sz": n} followed by the n bytes; empty response.
class SavePack : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 12;

    SavePack(std::shared_ptr<CmdProcessorI> processor, std::shared_ptr<PackInfo> info, SharedMemBuffer data);
    explicit SavePack(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Save Pack"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::File; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void sendReqDone() override;
    void deserializeReq(const json::Object& req) override;
    void readReqDone() override;

    const PackInfo& inf() const noexcept { return *info_; }
    const std::shared_ptr<PackInfo>& pInf() const noexcept { return info_; }
    const SharedMemBuffer& packData() const noexcept { return data_; }

private:
    std::shared_ptr<PackInfo> info_;
    SharedMemBuffer data_;
    std::uint64_t announced_ = 0;
};

// Reads a mailing, applying the key's use records first. Request {"r": key record};
// response {"r": record, "sz": n} followed by the n bytes of the serialised mailing.
class GetPack : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 14;

    GetPack(std::shared_ptr<CmdProcessorI> processor, const PackInfo& key);
    explicit GetPack(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Get Pack"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::File; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void sendRespDone() override;
    void deserializeResp(const json::Object& resp) override;
    void readRespDone() override;

    // Server: the stored record (or a copy of the key when there is none) and the
    // metadata (empty when there is none).
    void setResp(std::shared_ptr<PackInfo> info, SharedMemBuffer data);

    // True when the reply carries a record and the mailing's metadata.
    bool respOK() const noexcept { return info_ && !data_.empty(); }
    // Before the reply: the key. After it: the stored record (only when pInf() is set).
    const PackInfo& inf() const noexcept { return *info_; }
    const std::shared_ptr<PackInfo>& pInf() const noexcept { return info_; }
    const SharedMemBuffer& packData() const noexcept { return data_; }

private:
    std::shared_ptr<PackInfo> info_;
    SharedMemBuffer data_;
    std::uint64_t announced_ = 0;
};

// Deletes a mailing's summary and metadata. Request {"id": id}.
class ErasePack : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 15;

    ErasePack(std::shared_ptr<CmdProcessorI> processor, std::string id);
    explicit ErasePack(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Erase Pack"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const std::string& id() const noexcept { return id_; }

private:
    std::string id_;
};

} // namespace Ipc::DB
