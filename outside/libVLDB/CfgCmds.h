#pragma once

#include "outside/libVLDB/CmdDBBase.h"

#include <string>
#include <vector>

namespace Ipc::DB {

// Reads one configuration part. Request {"k": key}; response {"v": object}, without
// "v" when nothing is stored.
class GetCfgPart : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 4;

    GetCfgPart(std::shared_ptr<CmdProcessorI> processor, std::string key);
    explicit GetCfgPart(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Get Cfg Part"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& key() const noexcept { return key_; }

    // An object, or null (or an empty handle) for "nothing stored".
    void setResp(json::Value value) { value_ = std::move(value); }
    // The stored object, or the null value.
    const json::Value& resp() const noexcept { return value_; }

private:
    std::string key_;
    json::Value value_;
};

// Stores or removes one configuration part. Request {"k": key, "v": object}; without
// "v" (a null value) the part is removed.
class SetCfgPart : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 5;

    // value: the part's object, or null to remove it.
    SetCfgPart(std::shared_ptr<CmdProcessorI> processor, std::string key, json::Value value);
    explicit SetCfgPart(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Set Cfg Part"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const std::string& key() const noexcept { return key_; }
    // The object to store, or the null value: remove the part.
    const json::Value& jCfgData() const noexcept { return value_; }

private:
    std::string key_;
    json::Value value_;
};

// The configuration keys that begin with a prefix. Request {"p": prefix}; response
// {"l": [keys]}.
class CfgIds : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 6;

    CfgIds(std::shared_ptr<CmdProcessorI> processor, std::string prefix);
    explicit CfgIds(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Cfg Ids"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& prefix() const noexcept { return prefix_; }

    void setResp(std::vector<std::string> keys) { keys_ = std::move(keys); }
    const std::vector<std::string>& resp() const noexcept { return keys_; }
    std::vector<std::string> moveResp() { return std::move(keys_); }

private:
    std::string prefix_;
    std::vector<std::string> keys_;
};

} // namespace Ipc::DB
