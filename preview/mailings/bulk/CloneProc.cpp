/*
 * Copies mailings inside the database. Each GetPack reply is turned into a mailing with a new id
 * and sent straight back as a SavePack, and the SavePack replies decide when the dialog may end.
 * The replies run on the connection's I/O thread and share the count of outstanding commands, from
 * which the progress is worked out.
 */
#include "preview/mailings/bulk/CloneProc.h"

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/mailings/bulk/BulkTexts.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "shared/foundation/Log.h"

namespace bulk {

CloneProc::CloneProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
                     std::vector<std::string> ids)
    : BulkProc(proxy, std::move(progress), std::move(gui)), ids_(std::move(ids)),
      total_(static_cast<std::int64_t>(ids_.size()))
{
}

void CloneProc::start()
{
    Log::Lock(LogPriority::Info).logStreamLine() << "Cloning " << ids_.size() << " pack(s)" << std::endl;
    postToConnection([this] { readEach(ids_); });
}

bool CloneProc::step(const std::string& text) { return reportDone(text, total_.load()); }

void CloneProc::visit(Ipc::DB::GetPack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        if (!hasDialog()) {
            replyDone();
            return;
        }
        std::shared_ptr<CVLJob> job = mailingRead(cmd, NO_METADATA);
        // mailingRead has already failed the command by then, so nothing more is done for it here.
        if (!job)
            return;
        const std::string source = job->id;
        if (!step("Cloning " + source)) {
            replyDone();
            closeDlg();
            return;
        }
        job->ChangeGUID("Copy - " + job->title);
        if (job->status < CVLJob::STATUS_NEW) {
            job->setStatusFolderCfgId(102, "draft", false);
            job->opts.releaseTime = 0;
        }
        // The total grows with each save: with three mailings, the first copy sent makes it 4 with
        // 3 commands outstanding, so 1 of 4 is done.
        total_.fetch_add(1);
        sendCmd(std::make_shared<Ipc::DB::SavePack>(shared_from_this(), job->fullPackInf(), job->serialize()));
        // Counted as answered only after the save is sent, so that the outstanding count does not
        // touch zero between the two.
        replyDone();
    });
}

void CloneProc::visit(Ipc::DB::SavePack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        Log::Lock(LogPriority::Trace).logStreamLine() << "Cloned pack saved as " << cmd.inf().id << std::endl;
        replyDone();
        if (firstFolder_.empty())
            firstFolder_ = cmd.inf().folder;
        if (stopped() || outstanding() == 0)
            closeDlg();
    });
}

void CloneProc::closeDlg()
{
    // The action must be in place before the dialog ends, because its onClose picks it up. Without
    // a saved copy there is no folder to show.
    if (!firstFolder_.empty())
        setFinishAction([gui = gui(), folder = firstFolder_] { gui->selectFolderOf(folder); });
    endDialog();
}

bool CloneProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // An error the base class reports as handled leaves the dialog running.
    if (PacksAndInfsProc::errorInTransit(cmd, text))
        return true;
    Log::Lock(LogPriority::Error).logStreamLine() << "Packs clone failed! " << text << std::endl;
    failDialog(FAILED + text);
    return false;
}

} // namespace bulk
