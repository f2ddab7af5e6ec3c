/*
 * Exports mailings to files through two cooperating procedures. ExportProc reads the mailings and
 * starts one ExportPackDlgProc for each, which copies the pages and reports back to its owner. The
 * owner's total and outstanding count cover the work of all the files, so whichever file finishes
 * last finds nothing outstanding and ends the dialog.
 */
#include "preview/mailings/bulk/ExportProc.h"

#include "preview/mailings/bulk/BulkTexts.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "shared/foundation/Log.h"

namespace bulk {

ExportProc::ExportProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
                       boost::filesystem::path folder, std::vector<std::string> ids)
    : BulkProc(proxy, std::move(progress), std::move(gui)), folder_(std::move(folder)), ids_(std::move(ids)),
      total_(static_cast<std::int64_t>(ids_.size()))
{
}

void ExportProc::start()
{
    postToConnection([this] { readEach(ids_); });
}

bool ExportProc::step(const std::string& text) { return reportDone(text, total_.load()); }

void ExportProc::visit(Ipc::DB::GetPack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        // A refused report ends the dialog, so later replies take this branch too and are merely
        // counted.
        if (!hasDialog() || !step("")) {
            replyDone();
            return;
        }
        std::shared_ptr<CVLJob> job = mailingRead(cmd, NO_METADATA);
        if (!job)
            return;
        // The id names the file: one that could leave the folder is refused.
        if (!fileNameSafe(job->id)) {
            errorInTransit(cmd.shared_from_this(), "Mailing id \"" + job->id + "\" cannot name a file");
            return;
        }
        const boost::filesystem::path path = folder_ / (job->id + ".vlm");
        auto self = std::static_pointer_cast<ExportProc>(shared_from_this());
        // The GetPack is not counted as answered here: the file's done() does that. The file's
        // procedure holds its owner, which therefore outlives the copy.
        auto mailing = std::make_shared<ExportPackDlgProc>(proxy(), std::move(job), self, path);
        mailing->start();
    });
}

bool ExportProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    if (PacksAndInfsProc::errorInTransit(cmd, text))
        return true;
    Log::Lock(LogPriority::Error).logStreamLine() << "Packs export failed! " << text << std::endl;
    failDialog(FAILED + text);
    return false;
}

ExportProc::ExportPackDlgProc::ExportPackDlgProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job,
                                                 std::shared_ptr<ExportProc> owner, const boost::filesystem::path& path)
    : ExportPackProc(proxy, std::move(job), path), owner_(std::move(owner))
{
}

bool ExportProc::ExportPackDlgProc::step()
{
    return owner_->hasDialog() && owner_->step("Exporting " + job()->id);
}

void ExportProc::ExportPackDlgProc::requestPageData(const std::string& docId, const std::string& pageId,
                                                    PageFunc func)
{
    // Total and outstanding grow together, so a request does not move the work done. For one
    // mailing with four pages requested and three written, the total is 5, 2 are outstanding and 3
    // x 100 / 5 = 60 % is shown.
    owner_->total_.fetch_add(1);
    owner_->countSent();
    if (!step())
        return;
    ExportPackProc::requestPageData(docId, pageId, std::move(func));
}

void ExportProc::ExportPackDlgProc::savePage(const std::string& docId, const std::string& pageId,
                                             SharedMemBuffer data)
{
    // Matches the countSent of the page's request, before step so that the report includes this
    // page.
    owner_->replyDone();
    if (step())
        PackWrapper::savePage(docId, pageId, std::move(data));
}

void ExportProc::ExportPackDlgProc::done()
{
    if (!step())
        return;
    ExportPackProc::done();
    // Settles the GetPack that ExportProc left open when it started this file.
    owner_->replyDone();
    // Whether the output was written completely is known only after the base class's done().
    if (!outputFinalished()) {
        owner_->errorInTransit(nullptr, WRITE_FAILED);
        return;
    }
    if (owner_->stopped() || owner_->outstanding() == 0)
        owner_->endDialog();
}

bool ExportProc::ExportPackDlgProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    const bool handled = ExportPackProc::errorInTransit(cmd, text);
    // Passed on without the command, which was this file's and not the owner's; the owner then
    // shows the failure in the dialog, unless its base class reports the error as handled.
    owner_->errorInTransit(nullptr, text);
    return handled;
}

} // namespace bulk
