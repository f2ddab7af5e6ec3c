#pragma once

#include "outside/libVLDB/CfgCmds.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"
#include "servicelib/cfg/CfgId.h"
#include "shared/foundation/Json.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace VLSvc {

// Replaces the stored user configuration tree by one received from the operator: reads
// every stored part key, writes each part of each received node, and once every write
// has finished erases the stored parts the new tree no longer holds. Keys beginning with
// "#" (the service record) are never read into the stale set nor touched.
//
// Every reply of one conversation comes on the configuration database connection's
// thread, and the derived class calls saveTree from a reply handler, so all writes of a
// tree are sent before any of their replies is handled. The conversation ends exactly
// once, through onDone ("" on success).
class UpdateDBCfgProc : public DBCmdProc {
public:
    static constexpr const char* NO_CFG_TEXT = "No configuration found";
    static constexpr const char* SAVE_FAILED_TEXT = "Failed to save new configuration in DB";
    static constexpr const char* READ_FAILED_TEXT = "Failed to get configuration from DB";
    static constexpr const char* STOPPING_TEXT = "Service stopping";

    // owner: whose stop flag ends the conversation when the keys arrive. handle: the
    // connection the commands go through; both outlive the conversation's commands.
    UpdateDBCfgProc(const SvcStateChangeI& owner, DBProxies::HProxy& handle);

    using DBCmdProc::visit;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::CfgIds& cmd) override;
    void visit(Ipc::DB::SetCfgPart& cmd) override;

    // Reads every stored key; ends in onIdsLoaded when a stored root exists, else in
    // onDone.
    void requestIds();
    // The stored root: the first collected key whose id has exactly one token; the
    // invalid id when there is none.
    Cfg::Id rootIdInDB() const;
    // Writes the tree (a JSON array of nodes), depth first, then erases the stale parts.
    void saveTree(const json::Array& nodes);
    // One write; a null value erases the part.
    void setPart(const std::string& key, const json::Value& value);
    void onPartSaved(const std::string& key);

protected:
    virtual void onIdsLoaded() = 0;
    // The end of the conversation. With NO_CFG_TEXT (nothing stored) the derived class
    // may go on and store a tree with saveTree, which then ends it again.
    virtual void onDone(std::string text) = 0;

    // The stored keys not (yet) written by this conversation.
    std::unordered_set<std::string>& staleKeys() noexcept { return stale_; }
    bool failed() const noexcept { return failed_; }
    // Ends the conversation once; later calls are ignored.
    void done(std::string text);

    DBProxies::HProxy& handle_;

private:
    void saveNode(const json::Object& node);
    void saveChildren(const json::Array& nodes);
    // One write or the send guard has finished.
    void finishOne();

    const SvcStateChangeI& owner_;
    std::atomic<std::int64_t> outstanding_{0};
    std::unordered_set<std::string> stale_;
    bool failed_ = false;
    std::atomic<bool> ended_{false};
};

// The received "presets" object as stored: extraction presets sorted by order, stably,
// when they are not already ascending; otherwise the object as received.
json::Value storedPresets(const json::Value& received);
// The received "app" object as stored: "m": 0 added when the object has no "m".
json::Value storedApp(const json::Value& received);

} // namespace VLSvc
