#pragma once

#include "preview/mailings/bulk/BulkProc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CVLJob;

namespace bulk {

// Merges several mailings into a new one: reads each with this program's processing
// mark, takes a copy of the first under a new id titled "Merged - " + its title, merges
// the others into it, saves it, and only once the save is answered moves the sources to
// "deleted" (releasing the mark), so a failed save leaves the sources where they were.
// An operation that ends before its save (cancelled, failed) releases the marks of the
// mailings it read and changes nothing else. 2n + 1 steps: n reads, the save, n moves.
// When all is done the dialog's window closes and the merged mailing opens.
class ConsolidateProc : public BulkProc {
public:
    static constexpr const char* FAILED = "Consolidation failed!\n";
    static constexpr const char* NO_METADATA = "Failed to get metadata";

    ConsolidateProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
                    std::vector<std::string> ids);

    // From the dialog's onShow: reads the mailings (on the connection's thread).
    void start();

    std::int64_t totalSteps() const noexcept { return total_; }
    // The merged mailing's id once the first mailing was read ("" before).
    std::string mergedId() const;

    using BulkProc::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    enum class Phase { Reading, Saving, Moving, Ended };

    bool step(const std::string& text);
    void merge(Ipc::DB::GetPack& cmd);
    void saveMerged();
    void moveSources();
    // Ends the operation without a save: the sources keep everything but the mark.
    void releaseMarks();
    void fail(const std::string& text);

    const std::vector<std::string> ids_;
    const std::int64_t total_;
    // The members below belong to the connection's I/O thread.
    Phase phase_ = Phase::Reading;
    std::shared_ptr<CVLJob> merged_;
    std::int64_t movesAnswered_ = 0;
    mutable std::mutex idMutex_;
    std::string mergedId_;
};

} // namespace bulk
