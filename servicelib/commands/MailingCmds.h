#pragma once

#include "servicelib/commands/CmdVLSvcBase.h"
#include "servicelib/commands/OneObjectCmd.h"

#include <string>

namespace Ipc {

// A mailing was saved to the upload folder of a database; the service looks at it now
// instead of at its next scan. Request {"db_host", "db_name"}, both required.
class UploadQueued : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 20;

    UploadQueued(std::shared_ptr<CmdProcessorI> processor, std::string dbHost, std::string dbName);
    explicit UploadQueued(std::shared_ptr<CmdProcessorI> processor);
    UploadQueued(const UploadQueued&) = default;
    UploadQueued(UploadQueued&&) = default;

    const char* name() const override { return "Upload Queued"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const std::string& dbHost() const noexcept { return dbHost_; }
    const std::string& dbName() const noexcept { return dbName_; }

private:
    std::string dbHost_;
    std::string dbName_;
};

// Asks the service to update the status of a database's mailings from the operator's
// server. Request as UploadQueued; response {"err": text}, written also when empty.
class UpdateStatus : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 21;

    UpdateStatus(std::shared_ptr<CmdProcessorI> processor, std::string dbHost, std::string dbName);
    explicit UpdateStatus(std::shared_ptr<CmdProcessorI> processor);
    UpdateStatus(const UpdateStatus&) = default;
    UpdateStatus(UpdateStatus&&) = default;

    const char* name() const override { return "Update Status"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Web; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& dbHost() const noexcept { return dbHost_; }
    const std::string& dbName() const noexcept { return dbName_; }
    // "" means success.
    void setErr(std::string err) { err_ = std::move(err); }
    const std::string& err() const noexcept { return err_; }

private:
    std::string dbHost_;
    std::string dbName_;
    std::string err_;
};

// A price estimate from the operator's server: one object, the request's parameters
// until the response replaces them.
class PriceEst : public OneObjectCmd {
public:
    static constexpr unsigned char TAG = 24;

    PriceEst(std::shared_ptr<CmdProcessorI> processor, json::Object params);
    explicit PriceEst(std::shared_ptr<CmdProcessorI> processor);
    PriceEst(const PriceEst&) = default;
    PriceEst(PriceEst&&) = default;

    const char* name() const override { return "Price Estimate"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Web; }
    void accept(CmdProcessorVLSvcI& processor) override;
};

// A captured mailing is ready for automatic processing. Request {"db_conn", "db_name",
// "id"}, all required.
class ProcessPack : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 25;

    ProcessPack(std::shared_ptr<CmdProcessorI> processor, std::string dbHostPort, std::string dbName,
                std::string packId);
    explicit ProcessPack(std::shared_ptr<CmdProcessorI> processor);
    ProcessPack(const ProcessPack&) = default;
    ProcessPack(ProcessPack&&) = default;

    const char* name() const override { return "Process Pack"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const std::string& dbHostPort() const noexcept { return dbHostPort_; }
    const std::string& dbName() const noexcept { return dbName_; }
    const std::string& packId() const noexcept { return packId_; }

private:
    std::string dbHostPort_;
    std::string dbName_;
    std::string packId_;
};

// Starts a cleanup of the mailing databases. Empty request; response {"err": text},
// without "err" on success.
class AutoDBCleanup : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 35;

    explicit AutoDBCleanup(std::shared_ptr<CmdProcessorI> processor);
    AutoDBCleanup(const AutoDBCleanup&) = default;
    AutoDBCleanup(AutoDBCleanup&&) = default;

    const char* name() const override { return "Auto DB Cleanup"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    void setResp(std::string err) { err_ = std::move(err); }
    const std::string& respErr() const noexcept { return err_; }

private:
    std::string err_;
};

} // namespace Ipc
