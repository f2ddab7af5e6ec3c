#pragma once

#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/shell/CmdProcVLSvcIWrap.h"
#include "preview/shell/ProgressReports.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Loads every part of a subtree (and of the nodes above a move's destination) that is not
// loaded yet, under a progress dialog. Replies come on the connection's thread; the
// parts they carry wait here until the GUI thread takes them (storeReceived) after the
// dialog has ended, so the tree is only touched on the GUI thread. One count stands for
// the issuing phase, so the load cannot complete before every request went out.
class LoadAllSubtreeProc : public CmdProcVLSvcIWrap {
public:
    static constexpr const char* PROGRESS_TEXT = "Loading from database";
    static constexpr const char* FAILED_TEXT = "Error loading information from database";
    static constexpr const char* UNKNOWN_PART = "Received response for unknown part";
    static constexpr const char* BAD_REPLY = "Failed to load configuration part";

    explicit LoadAllSubtreeProc(ProgressHandle progress);

    // GUI thread, between the two calls below: ask for the node's missing parts (items
    // missing in the node are made), and with recursive those of its descendants.
    void requestSubtree(CfgPartInfNode& node, bool recursive);
    // The issuing phase is over.
    void releaseIssuing();

    // GUI thread, after the dialog: puts the received parts into their items. True when
    // every requested part came and the load neither failed nor was cancelled.
    bool storeReceived();

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(AppItem::GetCmd& cmd) override { onReply<AppItem>(cmd); }
    void visit(RegItem::GetCmd& cmd) override { onReply<RegItem>(cmd); }
    void visit(PresetsItem::GetCmd& cmd) override { onReply<PresetsItem>(cmd); }
    void visit(InetItem::GetCmd& cmd) override { onReply<InetItem>(cmd); }
    void visit(ProfilesItem::GetCmd& cmd) override { onReply<ProfilesItem>(cmd); }
    void visit(POItem::GetCmd& cmd) override { onReply<POItem>(cmd); }
    void visit(DepsItem::GetCmd& cmd) override { onReply<DepsItem>(cmd); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;
    void done() override;

    bool failed() const noexcept { return failed_.load(); }
    std::int64_t total() const noexcept { return total_.load(); }

private:
    template <class Item>
    void requestPart(CfgPartInfNode& node);
    template <class Item>
    void onReply(typename Item::GetCmd& cmd);
    void fail(const std::string& error);
    void drop();

    ProgressHandle progress_;
    std::atomic<std::int64_t> pending_{1};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> completed_{false};
    std::mutex mutex_;
    // Requested items by path text, and the put-in step of each part that came.
    std::unordered_map<std::string, CfgPartInfI*> requested_;
    std::vector<std::function<void()>> received_;
};
