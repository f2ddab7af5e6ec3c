#pragma once

#include "outside/libVLDB/CmdDBBase.h"
#include "shared/ipc/ProgressCmdsBase.h"

#include <string>
#include <unordered_set>

namespace Ipc::DB {

// The base of the database commands answered by a progress stream.
using ProgressCmdDBBase = ProgressCmdsBase<CmdDBBase>;

// Writes the connection's database into a backup archive. Request {"p": path} (empty:
// the server's default place).
class Backup : public ProgressCmdDBBase {
public:
    static constexpr unsigned char TAG = 16;

    Backup(std::shared_ptr<CmdProcessorI> processor, std::string path);
    explicit Backup(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Backup"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    std::shared_ptr<ProgressCmdDBBase> clone() const override;

    const std::string& pth() const noexcept { return path_; }

private:
    Backup(const Backup& other) = default;

    std::string path_;
};

// Restores the connection's database from an archive. Request {"p": path, "a": all}
// (all: restore every archive of the folder).
class Restore : public ProgressCmdDBBase {
public:
    static constexpr unsigned char TAG = 17;

    Restore(std::shared_ptr<CmdProcessorI> processor, std::string path, bool all);
    explicit Restore(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Restore"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    std::shared_ptr<ProgressCmdDBBase> clone() const override;

    const std::string& pth() const noexcept { return path_; }
    bool all() const noexcept { return all_; }

private:
    Restore(const Restore& other) = default;

    std::string path_;
    bool all_ = false;
};

// Removes the page data of documents that are not in use. Request {"u": [used ids]}.
class Cleanup : public ProgressCmdDBBase {
public:
    static constexpr unsigned char TAG = 18;

    Cleanup(std::shared_ptr<CmdProcessorI> processor, std::unordered_set<std::string> usedIds);
    explicit Cleanup(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Cleanup"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    std::shared_ptr<ProgressCmdDBBase> clone() const override;

    const std::unordered_set<std::string>& usedIds() const noexcept { return usedIds_; }

private:
    // A clone carries the stream only, not the (possibly large) set.
    Cleanup(const Cleanup& other) : ProgressCmdDBBase(other) {}

    std::unordered_set<std::string> usedIds_;
};

} // namespace Ipc::DB
