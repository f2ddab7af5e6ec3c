#pragma once

#include "preview/mailings/bulk/BulkProc.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bulk {

// Saves a copy of each mailing under a new id, titled "Copy - " + its title; the copy
// of a submitted mailing (status below 100) becomes a draft (102 in "draft", no
// release time). Only the metadata is saved: the copy uses the source's page data.
// Steps: one per mailing plus one per copy saved. When all are saved the dialog ends
// and, once its window goes, the list shows the first copy's folder.
class CloneProc : public BulkProc {
public:
    static constexpr const char* FAILED = "Clone operation failed!\n";
    static constexpr const char* NO_METADATA = "Database error! Failed to get metadata";

    CloneProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
              std::vector<std::string> ids);

    // From the dialog's onShow: reads the mailings (on the connection's thread).
    void start();

    std::int64_t totalSteps() const noexcept { return total_.load(); }

    using BulkProc::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    bool step(const std::string& text);
    void closeDlg();

    const std::vector<std::string> ids_;
    std::atomic<std::int64_t> total_;
    // The connection's I/O thread only.
    std::string firstFolder_;
};

} // namespace bulk
