#pragma once

#include "dbadmin/ProcFrame.h"
#include "dbadmin/ProgressReport.h"
#include "outside/libVLDB/PackInfo.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

namespace dbadmin {

// Cleans one database, or every database of the server one after the other: erases the
// mailings of the "deleted" folder and those received before the limit, collects the
// page-data ids the kept mailings use, then has the server remove every page-data
// folder outside that set.
//
// All replies of a database come on its connection's IO thread, so the counters need
// no lock.
class CleanDbProc : public ProcFrame {
public:
    // slot: the handler's connection slot; limit: 0 for none; allTypes: the limit also
    // erases local mailings (drafts, attachments, letterheads).
    CleanDbProc(std::unique_ptr<Ipc::SvcProxy>& slot, std::time_t limit, bool allTypes,
                ProxySwitch::Factory factory = {});

    // all: the database list of the target's server (the name part of target is not
    // used then); otherwise the target alone.
    void start(bool all, const std::string& target);
    ProxySwitch::Idle takeParked() { return proxies_.takeParked(); }

    using ProcFrame::visit;
    void visit(Ipc::DB::DBNames& cmd) override;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::ErasePack& cmd) override;
    void visit(Ipc::DB::Cleanup& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    // The mailing's record says it goes.
    bool erases(const Ipc::PackInfo& record) const;
    void sendListing();
    void replyDone();
    // All erase and metadata replies are in: the server's cleanup, unless a metadata
    // read failed on the way.
    void sendCleanup();
    void nextDb();
    // One red line: "Error accessing database <entry>. <reason>".
    void reportDbError(const std::string& reason);

    ProxySwitch proxies_;
    std::vector<std::string> names_;
    const std::time_t limit_;
    const bool allTypes_;
    std::uint64_t total_ = 0;
    std::uint64_t erased_ = 0;
    std::uint64_t pending_ = 0;
    // Metadata reads of this database lost in transit or answered as not found: the
    // used-id set lacks their ids.
    std::uint64_t lostReads_ = 0;
    // A command of this database failed on the way: the connection is gone, and the
    // failures of the commands behind it are not reported one by one.
    bool transitFailed_ = false;
    static constexpr std::uint64_t NONE_SHOWN = ~std::uint64_t{0};
    std::uint64_t shownPercent_ = NONE_SHOWN;
    std::unordered_set<std::string> usedIds_;
    OpFailure cleanupFailure_;
};

} // namespace dbadmin
