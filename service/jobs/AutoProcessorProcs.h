#pragma once

#include "outside/libVLMeta/procs/AddPresetAttsLtrhsProc.h"
#include "outside/libVLMeta/procs/PageExtractProc.h"
#include "service/jobs/AutoProcessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace VLSvc {

// Extracts the letters' fields of the item's mailing; its end hands the outcome to the
// processor once, whether the pages were read or the run failed.
class AutoProcessor::ExtrProc : public PageExtractProc {
public:
    ExtrProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, std::shared_ptr<AutoProcessor> owner,
             std::uint64_t seq);

    using PageExtractProc::start;
    // Logs, then fails the rendering; the end follows once nothing is in flight.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    // Renders nothing more once the service stops.
    bool renderPage(const PageRef& page) override;
    void finalize() override;

private:
    std::shared_ptr<AutoProcessor> owner_;
    const std::uint64_t seq_;
};

// Adds the preset's attachments and letterheads, then starts the extraction.
class AutoProcessor::AddDefsExtrProc : public AddPresetAttsLtrhsProc {
public:
    AddDefsExtrProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, std::shared_ptr<AutoProcessor> owner,
                    std::uint64_t seq);

    using AddPresetAttsLtrhsProc::visit;
    // A failure the library does not swallow ends the extraction, which fails the item.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::GetPack& cmd) override;

    // True the first time: start and a reply may both find the step complete.
    bool claimExtraction() noexcept { return !extractionClaimed_.exchange(true); }
    ExtrProc& extraction() noexcept { return *extr_; }

private:
    std::shared_ptr<ExtrProc> extr_;
    std::shared_ptr<AutoProcessor> owner_;
    const std::uint64_t seq_;
    std::atomic<bool> extractionClaimed_{false};
};

} // namespace VLSvc
