/*
 * Imports a mailing file in two passes over its pages. initPack parses the metadata and runs a
 * trial copy through FileReader and PageCheck, which note the first missing or damaged page and
 * send nothing. After that the caller's copy uses the procedure itself, reading from the file and
 * sending SetData commands. job_ is set when the checks have passed, and until then failed() makes
 * both page steps do nothing.
 */
#include "outside/libVLMeta/procs/ImportPackProc.h"

#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLDB/DataCmds.h"
#include "shared/foundation/Log.h"

namespace {

// Serves the pages of the copy from the file and notes the first one that is missing
// or damaged.
class PageCheck : public PageSaverI {
public:
    explicit PageCheck(std::string& problem) : PageSaverI(""), problem_(problem) {}
    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override
    {
        served_ = true;
        // A damaged page arrives as empty data. The first one found is kept, so the message names
        // where the trouble starts.
        if (data.empty() && problem_.empty())
            problem_ = "page " + pageId + " of document " + docId + " is damaged";
    }
    bool served_ = false;

private:
    std::string& problem_;
};

// Reads every page the mailing names through the file's own reader.
class FileReader : public PageLoaderI {
public:
    explicit FileReader(PackWrapper& file) : file_(file) {}
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override
    {
        bool served = false;
        // The qualified call bypasses ImportPackProc's override, which would refuse the page
        // because job_ is still null during the check. The callback refers to local variables, so
        // it must run before this call returns; a page for which it did not run counts as missing.
        file_.PackWrapper::requestPageData(docId, pageId, [&](SharedMemBuffer data) {
            served = true;
            func(std::move(data));
        });
        if (!served && missing.empty())
            missing = "page " + pageId + " of document " + docId + " is not in the file";
    }
    std::string missing;

private:
    PackWrapper& file_;
};

} // namespace

ImportPackProc::ImportPackProc(Ipc::SvcProxy& proxy, const boost::filesystem::path& path)
    : PackWrapper(path, Import, ""), PacksAndInfsProc(proxy)
{
}

bool ImportPackProc::initPack()
{
    // Dropped first, so that a repeated call that fails does not leave the mailing of an earlier
    // one in place.
    job_.reset();
    if (!okSoFar())
        return fail("it is no readable mailing file");
    const SharedMemBuffer meta = inputFullMeta();
    if (meta.empty())
        return fail("its mailing metadata is missing or damaged");
    std::shared_ptr<CVLJob> job;
    try {
        job = std::make_shared<CVLJob>(meta, nullptr, false);
    } catch (const std::exception& e) {
        return fail(std::string("its mailing metadata cannot be read: ") + e.what());
    }
    // Every page is read once before anything is sent, so that a damaged file leaves
    // the database untouched.
    std::string damaged;
    FileReader reader(*this);
    PageCheck check(damaged);
    job->copyPages(reader, check);
    if (!reader.missing.empty())
        return fail(reader.missing);
    if (!damaged.empty())
        return fail(damaged);
    if (!okSoFar())
        return fail("it cannot be read");
    // The last step, because a non-null job_ is what opens requestPageData and savePage to the
    // real copy.
    job_ = std::move(job);
    return true;
}

void ImportPackProc::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    if (failed() || stopped())
        return;
    PackWrapper::requestPageData(docId, pageId, std::move(func));
}

void ImportPackProc::savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data)
{
    // Once the import has failed or been stopped, pages still coming from the copy are dropped
    // instead of being sent.
    if (failed() || stopped())
        return;
    sendCmd(std::make_shared<Ipc::DB::SetData>(shared_from_this(), docId, pageId, std::move(data)));
}

void ImportPackProc::visit(Ipc::DB::SetData&) { replyDone(); }

// Returns false in every case, so that initPack can record the reason and leave in one statement.
// onFailure is skipped when the file is already in its failed state.
bool ImportPackProc::fail(const std::string& why)
{
    error_ = "Error reading import file \"" + pthFile().string() + "\": " + why;
    Log::Lock log(LogPriority::Error);
    log.logStreamLine() << error_ << std::endl;
    if (okSoFar())
        onFailure();
    return false;
}
