#pragma once

#include "outside/libVLDB/PackInfo.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "servicelib/cfg/App.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace VLSvc {

class DBCleanup;

// Whether the cleanup erases a mailing for its age under its owner's App part. Held
// (-4), waiting (-3) and to-be-retried (-2) mailings and those under an upload lock are
// never erased by age: they leave only through the folder "deleted".
bool erasedByAge(const Ipc::PackInfo& pack, const Cfg::App& ownerApp, std::int64_t now);

// One cleanup pass over one mailing database: every mailing is erased or kept, the
// binary data ids of the kept ones are collected, then one Cleanup lets the database
// server delete all other page data. A pass that fails leaves the page data alone.
// Every reply handler takes the pass's mutex; replies after the pass ended are ignored.
class CleanupPass : public DBCmdProc {
public:
    CleanupPass(std::shared_ptr<DBCleanup> owner, std::string dbName);

    // Lists every mailing of the database (owner's mutex held by the caller).
    void requestInfos(DBProxies::HProxy& db);

    using DBCmdProc::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    void visit(Ipc::DB::ErasePack& cmd) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::Cleanup& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    using Lock = std::unique_lock<std::mutex>;

    void decide(const Ipc::PackInfo& pack, const Cfg::App& app);
    void requestCfg(const std::string& ownerId);
    void onUserCfg(const std::string& ownerId, std::unique_ptr<Cfg::App> app);
    void onUserCfgError(const std::string& ownerId, const std::string& text);
    void erasePack(const std::string& id);
    void keepPack(const std::string& id);
    void stepDone();
    void fail(const std::string& text);
    void finishDB();

    std::weak_ptr<DBCleanup> owner_;
    const std::string dbName_;
    bool ended_ = false;
    int erased_ = 0;
    int outstanding_ = 0;
    std::int64_t now_ = 0;
    std::vector<Ipc::PackInfo> waiting_;
    std::set<std::string> requested_;  // owners this pass reads itself
    std::unordered_set<std::string> usedIds_;
    std::mutex mutex_;
};

} // namespace VLSvc
