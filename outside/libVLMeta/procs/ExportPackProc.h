#pragma once

#include "outside/libVLMeta/procs/PacksAndInfsProc.h"

#include "servicelib/container/PackWrapper.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CVLJob;

// Writes a mailing into a mailing file: every page read from the database (GetData),
// then the mailing's metadata. The file is written as "<path>.part" beside the target
// and renamed over the target only when complete, so a failure, a stop or the
// procedure's end before completion leaves an existing target as it was and removes
// the part file.
//
// start runs the page copy on the procedure itself: requestPageData sends the read,
// its reply hands the page to savePage (written into the file), and done, once after
// the last page, completes the file. The three page steps are virtual so that a
// caller can report progress around them; an override calls this class's step.
// outputFinalished() tells whether the file is complete; errorText() why it is not.
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class ExportPackProc : public PackWrapper, public PacksAndInfsProc {
public:
    ExportPackProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, const boost::filesystem::path& path);
    ~ExportPackProc() override;

    // Starts the copy. A mailing without pages is refused ("Mailing has no pages"):
    // done() still runs once.
    void start();

    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;
    using PackWrapper::savePage;
    void done() override;

    using PacksAndInfsProc::visit;
    void visit(Ipc::DB::GetData& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    const std::shared_ptr<CVLJob>& job() const noexcept { return job_; }
    const boost::filesystem::path& target() const noexcept { return target_; }
    std::string errorText() const;

protected:
    // Fails the export with the reason; the part file goes.
    void fail(const std::string& why);

private:
    static boost::filesystem::path partPath(const boost::filesystem::path& target);

    const std::shared_ptr<CVLJob> job_;
    const boost::filesystem::path target_;
    mutable std::mutex errorMutex_;
    std::string error_;
    std::atomic<bool> renamed_{false};
};
