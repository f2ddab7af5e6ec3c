#pragma once

#include "outside/libVLDB/CmdDBBase.h"

#include <string>
#include <vector>

namespace Ipc::DB {

// Binds the connection to one database. Request {"n": name, "m": mode}; response
// {"e": error text}, without "e" on success.
class Connect : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 3;
    enum OpenMode : int {
        CREATE = 0,   // open, creating the database when it is missing
        EXISTING = 1, // open an existing database only
        ASSOCIATE = 2, // name the database without opening it (a restore target)
    };

    Connect(std::shared_ptr<CmdProcessorI> processor, std::string name, OpenMode mode);
    explicit Connect(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Connect"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& dbName() const noexcept { return dbName_; }
    OpenMode openMode() const noexcept { return mode_; }

    // Success.
    void setResp() { error_.clear(); }
    // Failure with its text (an empty text counts as success).
    void setResp(std::string error) { error_ = std::move(error); }
    bool connectOK() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }

private:
    std::string dbName_;
    OpenMode mode_ = CREATE;
    std::string error_;
};

// The server's database names. Response {"l": [names]}.
class DBNames : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 19;

    // Client and server alike.
    explicit DBNames(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "DB Names"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    void setResp(std::vector<std::string> names) { names_ = std::move(names); }
    const std::vector<std::string>& resp() const noexcept { return names_; }
    std::vector<std::string> moveResp() { return std::move(names_); }

private:
    std::vector<std::string> names_;
};

// The information report. Request {"n": name, "d": details}; response {"r": text}.
class DBInfo : public CmdDBBase {
public:
    static constexpr unsigned char TAG = 21;

    // name empty: about the service; details: about all databases.
    DBInfo(std::shared_ptr<CmdProcessorI> processor, std::string name, bool details);
    explicit DBInfo(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "DB Info"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& dbName() const noexcept { return dbName_; }
    bool details() const noexcept { return details_; }

    void setResp(std::string text) { text_ = std::move(text); }
    const std::string& resp() const noexcept { return text_; }
    std::string moveResp() { return std::move(text_); }

private:
    std::string dbName_;
    bool details_ = false;
    std::string text_;
};

} // namespace Ipc::DB
