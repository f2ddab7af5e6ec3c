#pragma once

#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/shell/CmdProcVLSvcIWrap.h"
#include "preview/shell/ProgressReports.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Saves the changed nodes of the tree under a progress dialog: removals, creations and
// the changed parts, children before their parent, then lets the service push the
// changes (ControlSrvChanger). Replies come on the connection's thread; the tree's marks
// change on the GUI thread only, once every reply is in. One count stands for the walk,
// so a save that sends nothing completes at once.
class CfgSaveProc : public CmdProcVLSvcIWrap {
public:
    static constexpr const char* FAILED = "Error saving user settings. Please contact customer service for more "
                                          "infomration.\n";
    static constexpr const char* PUSH_FAILED = "Errors encountered while saving changes to server.\nPlease contact "
                                               "customer service";

    CfgSaveProc(ProgressHandle progress, std::shared_ptr<CfgPartInfNode> root, Cfg::Id ownId);

    // GUI thread: sends the node's changes and its subtree's; then the walk is over.
    void sendTree();

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::CreateCfgNode& cmd) override;
    void visit(Ipc::RemoveCfgNode& cmd) override;
    void visit(Ipc::SetAppCfg& cmd) override;
    void visit(Ipc::SetRegCfg& cmd) override;
    void visit(Ipc::SetPresetsCfg& cmd) override;
    void visit(Ipc::SetInetCfg& cmd) override;
    void visit(Ipc::SetProfilesCfg& cmd) override;
    void visit(Ipc::SetPOCfg& cmd) override;
    void visit(Ipc::SetDepsCfg& cmd) override;
    void visit(Ipc::ControlSrvChanger& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;
    void done() override;
    // The work has ended with the text as the dialog's final message.
    void finishWithMessage(const std::string& text);

    // The save touched the program's own node or one it inherits from.
    bool ownCfgTouched() const noexcept { return ownCfgTouched_.load(); }
    // Every change was stored and the push answered without errors.
    bool succeeded() const noexcept { return succeeded_.load(); }
    std::int64_t commands() const noexcept { return commands_.load(); }

private:
    void sendNode(CfgPartInfNode& node);
    void send(std::shared_ptr<Ipc::CmdI> cmd, const Cfg::Id& id, bool touches);
    void step();
    void drop();
    // GUI thread: the marks of the saved tree, then the push.
    void complete();

    ProgressHandle progress_;
    std::shared_ptr<CfgPartInfNode> root_;
    Cfg::Id ownId_;
    std::atomic<std::int64_t> pending_{1};
    std::atomic<std::int64_t> commands_{0};
    std::atomic<std::int64_t> replies_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> ownCfgTouched_{false};
    std::atomic<bool> succeeded_{false};
    std::mutex mutex_;
    // Ids whose creation the service confirmed.
    std::vector<Cfg::Id> created_;
};
