/*
 * Exports a mailing by running its page copy with this object as both loader and saver. A page
 * request becomes a GetData command, the reply passes the page to the waiting callback, and done
 * writes the metadata and renames the part file. Failures meet in fail, which keeps the first
 * reason and removes the part file. renamed_ marks the point after which the file is complete and
 * must not be cleaned up.
 */
#include "outside/libVLMeta/procs/ExportPackProc.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"

#include "outside/libVLDB/DataCmds.h"
#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>

namespace {

// Whether the copy would hand on any page at all.
class PageCounter : public PageLoaderI, public PageSaverI {
public:
    PageCounter() : PageSaverI("") {}
    // Counts the request and drops the callback unanswered, so counting reads nothing from the
    // database.
    void requestPageData(const std::string&, const std::string&, PageFunc) override { ++pages; }
    void savePage(const std::string&, const std::string&, SharedMemBuffer) override {}
    std::size_t pages = 0;
};

} // namespace

boost::filesystem::path ExportPackProc::partPath(const boost::filesystem::path& target)
{
    // The suffix is appended to the full name, "a.b" becoming "a.b.part", so both files share a
    // directory and the final rename does not cross file systems.
    boost::filesystem::path part = target;
    part += ".part";
    return part;
}

ExportPackProc::ExportPackProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, const boost::filesystem::path& path)
    : PackWrapper(partPath(path), Export, job->id), PacksAndInfsProc(proxy), job_(std::move(job)), target_(path)
{
    if (!okSoFar())
        fail("Cannot write " + pthFile().string());
}

ExportPackProc::~ExportPackProc()
{
    // Without a successful rename the part file is still ours to remove. The error code overload
    // keeps a failed removal from throwing out of the destructor.
    if (!renamed_.load()) {
        boost::system::error_code ignored;
        onFailure();
        boost::filesystem::remove(pthFile(), ignored);
    }
}

void ExportPackProc::start()
{
    PageCounter counter;
    job_->copyPages(counter, counter);
    if (counter.pages == 0) {
        fail("Mailing has no pages");
        done();
        return;
    }
    job_->copyPages(*this, *this);
}

void ExportPackProc::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    if (stopped() || !okSoFar())
        return;
    // The callback is registered before the command is sent, because the reply looks it up by
    // document and page id through callPgFunc.
    PageLoaderI::requestPageData(docId, pageId, std::move(func));
    sendCmd(std::make_shared<Ipc::DB::GetData>(shared_from_this(), docId, pageId));
}

void ExportPackProc::visit(Ipc::DB::GetData& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        replyDone();
        // Failing does not leave the visit: the page is still handed to its callback, so that the
        // copy can come to its end.
        if (stopped())
            fail("Export of " + job_->id + " was stopped");
        const MemBuffer<0>& reply = cmd.resp();
        callPgFunc(cmd.docId(), cmd.dataName(),
                   SharedMemBuffer::copyOf(reply.data(), static_cast<std::size_t>(reply.size())));
    });
}

void ExportPackProc::done()
{
    if (stopped())
        fail("Export of " + job_->id + " was stopped");
    // After a failure there is nothing to complete, and after a rename a second call must not
    // write again.
    if (!okSoFar() || renamed_.load())
        return;
    if (!finalizeOutput(job_->serialize())) {
        fail("Failed to write " + pthFile().string());
        return;
    }
    boost::system::error_code ec;
    boost::filesystem::rename(pthFile(), target_, ec);
    if (ec) {
        fail("Cannot replace " + target_.string() + ": " + ec.message());
        return;
    }
    // Set after the rename has succeeded; earlier, the destructor would leave a part file behind
    // when the rename fails.
    renamed_.store(true);
}

bool ExportPackProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
    // The export fails even when the base class handled the error, since a page is missing from
    // the file.
    fail("Reading the pages of " + job_->id + " failed. " + text);
    // The page is served empty (dropped by the failed file), so that the copy still
    // ends once.
    if (auto* read = dynamic_cast<Ipc::DB::GetData*>(cmd.get()))
        callPgFunc(read->docId(), read->dataName(), SharedMemBuffer());
    return handled;
}

void ExportPackProc::fail(const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        // A stored reason also marks the clean-up as done, so later calls return before logging or
        // removing anything. The reason passed in must therefore not be empty.
        if (!error_.empty())
            return;
        error_ = why;
    }
    Log::Lock log(LogPriority::Error);
    log.logStreamLine() << "Export to " << target_.string() << " failed: " << why << std::endl;
    onFailure();
    boost::system::error_code ignored;
    boost::filesystem::remove(pthFile(), ignored);
}

std::string ExportPackProc::errorText() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
}
