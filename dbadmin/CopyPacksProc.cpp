/*
 * Runs the copy as a chain of replies, with no loop or thread of its own. The listing leads to
 * copyNext, which asks for one mailing's metadata; startMailing then sets up a reader and a writer
 * for its pages, and the writer's last reply leads back to copyNext. The chain goes on only if
 * each step sends a command or calls copyNext, and it ends in stop or fail, which call finish.
 * Both connection threads look at stopped_ before they start new work.
 */
#include "dbadmin/CopyPacksProc.h"

#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/foundation/Log.h"

#include <exception>

namespace dbadmin {

namespace {

constexpr const char* DB_ERROR = "Error accessing database";

void logInfo(const std::string& line)
{
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << line << std::endl;
}

} // namespace

CopyPacksProc::CopyPacksProc(Ipc::SvcProxy& source, Ipc::SvcProxy& target, std::time_t start, std::time_t end)
    : source_(source), target_(target), start_(start), end_(end)
{
}

void CopyPacksProc::start()
{
    // The command takes shared ownership of the procedure, so the object must already be held by a
    // shared_ptr when start is called.
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = shared_from_this();
    args.minStatus = -4;
    args.maxStatus = 121;
    source_.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

bool CopyPacksProc::inWindow(const Ipc::PackInfo& record) const
{
    // Used both for counting and for choosing what to copy, so total_ matches the mailings that
    // will be tried. With a window of 100 to 200, times 100 and 199 are in and 200 is out.
    return (start_ == 0 || record.time >= start_) && (end_ == 0 || record.time < end_);
}

void CopyPacksProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    // The list stays unchanged from here on, so references into it remain valid while later
    // replies are handled. total_ must be complete before copyNext, which divides by it.
    mailings_ = cmd.moveResp();
    for (const auto& record : mailings_)
        total_ += inWindow(record) ? 1 : 0;
    reportMsg("Found " + std::to_string(total_) + (total_ == 1 ? " pack" : " packs") + " to copy.");
    copyNext();
}

void CopyPacksProc::copyNext()
{
    if (stopped())
        return;
    // The test avoids a division by zero when nothing is in the window. The percentage is rounded
    // down, 1 of 3 giving 33, and skipped mailings are not in copied_, so the last figure can stay
    // below 100.
    if (total_ > 0) {
        const std::uint64_t copied = copied_.load();
        showStatus(std::to_string(copied) + " mailings copied (" + std::to_string(copied * 100 / total_) +
                   "% completed)");
    }
    // The index moves on before the command is sent, and the reply's handler looks one back. If
    // record 0 is outside the window and record 1 inside, the index is 2 at sending and the
    // handler uses record 1.
    while (nextMailing_ < mailings_.size()) {
        const Ipc::PackInfo& record = mailings_[nextMailing_++];
        if (!inWindow(record))
            continue;
        const Ipc::PackInfo key(record.id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
        source_.sendCmd(std::make_shared<Ipc::DB::GetPack>(shared_from_this(), key));
        return;
    }
    // Nothing is left to ask for. An empty list comes here at once, so the procedure still
    // finishes.
    stop();
}

void CopyPacksProc::stop()
{
    stopped_.store(true, std::memory_order_release);
    finish();
}

void CopyPacksProc::fail(const Ipc::SvcProxy& connection, const std::string& why)
{
    // Both threads can fail at the same moment. The exchange lets one of them through to report
    // and finish, and also silences failures that arrive after a normal end.
    if (stopped_.exchange(true, std::memory_order_acq_rel))
        return;
    if (!DBPrxsies::connectFailed(connection))
        reportMsg(std::string(DB_ERROR) + ". The copy stopped: " + why, {}, true, true);
    finish();
}

void CopyPacksProc::visit(Ipc::DB::GetPack& cmd)
{
    if (stopped())
        return;
    // One mailing is read at a time: the one taken last from the list.
    const std::string& id = mailings_[nextMailing_ - 1].id;
    if (!cmd.respOK()) {
        reportMsg("Mailing " + id + " not copied: its metadata could not be read from the source", {}, true, true);
        copyNext();
        return;
    }
    // Metadata that throws while being read costs only this mailing. Without the copyNext in the
    // handler no command would be under way, and finish would not be reached.
    try {
        startMailing(cmd);
    } catch (const std::exception& e) {
        reportMsg("Mailing " + id + " not copied: its metadata could not be read from the source. " + e.what(), {},
                  true, true);
        copyNext();
    }
}

void CopyPacksProc::startMailing(Ipc::DB::GetPack& cmd)
{
    logInfo("Copying pack " + cmd.inf().id);
    const CVLJob job(cmd.packData(), cmd.pInf().get(), true);
    // Taken now: the metadata may have to go while copyPages is still running.
    auto writer = std::make_shared<PgsWriter>(*this, job.fullPackInf(), job.serialize());
    auto reader = std::make_shared<PgsReader>(*this, writer);
    // Replacing the two members drops the procedure's hold on the previous mailing's reader and
    // writer.
    reader_ = reader;
    writer_ = writer;
    job.copyPages(*reader, *writer);
}

bool CopyPacksProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // Only the listing and the metadata reads are sent with the procedure itself as processor, so
    // whatever is not a listing is a metadata read. Page commands report to the reader or the
    // writer.
    const bool listing = std::dynamic_pointer_cast<Ipc::DB::GetPackInfos>(cmd) != nullptr;
    fail(source_, std::string(listing ? "the mailings of the source could not be listed. " :
                                        "the metadata of a mailing could not be read from the source. ") +
                      text);
    return false;
}

CopyPacksProc::PgsWriter::PgsWriter(CopyPacksProc& proc, std::shared_ptr<Ipc::PackInfo> record,
                                    SharedMemBuffer metadata)
    : PageSaverI(record->id), proc_(proc), record_(std::move(record)), metadata_(std::move(metadata))
{
}

void CopyPacksProc::PgsWriter::savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data)
{
    // A mailing given up stores nothing more.
    if (proc_.stopped() || pageMissing_.load(std::memory_order_acquire))
        return;
    // Counted before sending, because the reply comes on the target's thread and could otherwise
    // be released before it was counted.
    outstanding_.fetch_add(1);
    proc_.target_.sendCmd(std::make_shared<Ipc::DB::SetData>(shared_from_this(), docId, pageId, std::move(data)));
}

void CopyPacksProc::PgsWriter::pageMissing(const std::string& why)
{
    // Called on the source's thread only; the first missing page names the reason.
    if (pageMissing_.load(std::memory_order_relaxed))
        return;
    // The reason is written before the flag. The release store pairs with the acquire load in
    // settle, which may run on the target's thread and then reads the text.
    missingWhy_ = why;
    pageMissing_.store(true, std::memory_order_release);
}

void CopyPacksProc::PgsWriter::pagesRead()
{
    release();
}

void CopyPacksProc::PgsWriter::visit(Ipc::DB::SetData&)
{
    release();
}

void CopyPacksProc::PgsWriter::visit(Ipc::DB::SavePack&)
{
    // Counted once the target has stored it.
    proc_.copied_.fetch_add(1);
    ended();
}

bool CopyPacksProc::PgsWriter::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // A lost command does not release its unit, so the count stays above zero and this mailing's
    // metadata is not sent after a lost page.
    const bool metadata = std::dynamic_pointer_cast<Ipc::DB::SavePack>(cmd) != nullptr;
    proc_.fail(proc_.target_, std::string("mailing ") + savedPackId() + " could not be stored in the target (" +
                                  (metadata ? "its metadata" : "a page") + "). " + text);
    return false;
}

void CopyPacksProc::PgsWriter::release()
{
    // With two pages the count goes from 1 to 3. The two replies and the end of reading take it
    // back in any order, and the one that finds 1 settles the mailing, on whichever thread it
    // runs.
    if (outstanding_.fetch_sub(1) == 1)
        settle();
}

void CopyPacksProc::PgsWriter::settle()
{
    if (proc_.stopped())
        return;
    if (pageMissing_.load(std::memory_order_acquire)) {
        reportMsg("Mailing " + savedPackId() + " not copied: " + missingWhy_, {}, true, true);
        ended();
        return;
    }
    proc_.target_.sendCmd(std::make_shared<Ipc::DB::SavePack>(shared_from_this(), record_, metadata_));
}

void CopyPacksProc::PgsWriter::ended()
{
    // A second copyNext would put two mailings under way and break the lookup of the current one
    // by nextMailing_ - 1.
    if (!ended_.exchange(true))
        proc_.copyNext();
}

CopyPacksProc::PgsReader::PgsReader(CopyPacksProc& proc, std::shared_ptr<PgsWriter> writer)
    : proc_(proc), writer_(std::move(writer))
{
}

void CopyPacksProc::PgsReader::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    // Recorded first: whatever the reply's path, it finds its callback.
    PageLoaderI::requestPageData(docId, pageId, std::move(func));
    proc_.source_.sendCmd(std::make_shared<Ipc::DB::GetData>(shared_from_this(), docId, pageId));
}

void CopyPacksProc::PgsReader::visit(Ipc::DB::GetData& cmd)
{
    if (failed_)
        return;
    // Marked before the callback runs, so a savePage made from it already finds the mailing given
    // up. The callback is called for a missing page too.
    if (!cmd.respOK())
        writer_->pageMissing("page " + cmd.docId() + "/" + cmd.dataName() + " of the source: " + cmd.error());
    callPgFunc(cmd.docId(), cmd.dataName(), SharedMemBuffer::copyOf(cmd.resp().data(), cmd.resp().size()));
}

void CopyPacksProc::PgsReader::done()
{
    // The writer's count holds one unit for the reading: released once, and never after
    // a failed read, so that mailing is not saved.
    if (failed_ || allRead_)
        return;
    allRead_ = true;
    writer_->pagesRead();
}

bool CopyPacksProc::PgsReader::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    if (failed_)
        return false;
    // Later replies and failures of this reader are then ignored, and done no longer releases the
    // writer. A plain bool is enough, as the source's replies come on one thread.
    failed_ = true;
    proc_.fail(proc_.source_, "Failed to get page data. " + text);
    return false;
}

} // namespace dbadmin
