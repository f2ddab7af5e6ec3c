#pragma once

#include "outside/libVLMeta/procs/PacksAndInfsProc.h"

#include "servicelib/container/PackWrapper.h"

#include <memory>
#include <string>

class CVLJob;

// Reads a mailing file into the database. initPack reads the file's metadata into the
// mailing and checks, before anything is sent, that every page the metadata names is
// in the file and reads back intact; a file that fails any of this leaves the
// procedure failed (failed(), errorText() naming the file). The caller then copies the
// pages with the procedure as loader and saver: requestPageData reads the page from the
// file, savePage sends it to the database (SetData) unchanged. Items of the file that
// the metadata does not name are left out. Storing the mailing's record is the
// caller's (SavePack).
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class ImportPackProc : public PackWrapper, public PacksAndInfsProc {
public:
    ImportPackProc(Ipc::SvcProxy& proxy, const boost::filesystem::path& path);

    // Reads and checks the file; true when the mailing is ready to be copied.
    bool initPack();

    bool failed() const { return !okSoFar() || !job_; }
    const std::string& errorText() const noexcept { return error_; }
    // The mailing read by initPack (null before, or when it failed).
    const std::shared_ptr<CVLJob>& job() const noexcept { return job_; }

    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;
    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override;

    using PacksAndInfsProc::visit;
    void visit(Ipc::DB::SetData& cmd) override;

private:
    bool fail(const std::string& why);

    std::shared_ptr<CVLJob> job_;
    std::string error_;
};
