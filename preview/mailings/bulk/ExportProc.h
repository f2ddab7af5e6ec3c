#pragma once

#include "preview/mailings/bulk/BulkProc.h"

#include "outside/libVLMeta/procs/ExportPackProc.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bulk {

// Writes each mailing into "<id>.vlm" in a folder: reads the mailing (GetPack), then
// has an ExportPackDlgProc copy its pages from the database into the file. Steps: one
// per mailing plus one per page. The dialog ends when the last file is complete; the
// first failure ends the export ("Export failed!\n" + why).
class ExportProc : public BulkProc {
public:
    static constexpr const char* FAILED = "Export failed!\n";
    static constexpr const char* NO_METADATA = "Database integrity error! Failed to get metadata";
    static constexpr const char* WRITE_FAILED = "Failed to write to output file";

    class ExportPackDlgProc;

    ExportProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
               boost::filesystem::path folder, std::vector<std::string> ids);

    // From the dialog's onShow: reads the mailings (on the connection's thread).
    void start();

    std::int64_t totalSteps() const noexcept { return total_.load(); }

    using BulkProc::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    bool step(const std::string& text);

    const boost::filesystem::path folder_;
    const std::vector<std::string> ids_;
    std::atomic<std::int64_t> total_;
};

// The export of one mailing, reporting each page to its ExportProc, whose count of
// outstanding commands holds the mailing's GetPack until the file is complete and each
// page from its request until it is written.
class ExportProc::ExportPackDlgProc : public ExportPackProc {
public:
    ExportPackDlgProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, std::shared_ptr<ExportProc> owner,
                      const boost::filesystem::path& path);

    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;
    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override;
    void done() override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    bool step();

    const std::shared_ptr<ExportProc> owner_;
};

} // namespace bulk
