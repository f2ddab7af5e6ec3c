/*
 * Takes the database replies of one delayed-submission run back to its DelaySubmit owner. The
 * listing yields ids, the reads yield the jobs that may be grouped, and the writes end the run
 * through submitDone. The read and write stages each keep a count of commands still open, and a
 * failed command lowers it just as a reply does, so one bad mailing cannot stall the run. The
 * mutex of each of these two classes guards its count and what it collects; owner calls are made
 * with it released.
 */
#include "service/jobs/DelaySubmitProcs.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/ipc/IpcLog.h"

namespace VLSvc {

using Ipc::detail::logLine;

namespace {

constexpr std::int32_t STATUS_DELAYED = -4;

} // namespace

void DelaySubmit::PckInfProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    std::vector<std::string> ids;
    for (const Ipc::PackInfo& info : cmd.resp())
        ids.push_back(info.id);
    owner_->packInfosArrived(ids);
}

bool DelaySubmit::PckInfProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    logLine(LogPriority::Error, "DB communication error while trying to get pack info for delay submit! ", text);
    owner_->mail("Delay submit failed to get packs info. Some mailings may not be submitted!\nError: " + text);
    owner_->packInfosArrived({});
    return false;
}

void DelaySubmit::PckMetaProc::visit(Ipc::DB::GetPack& cmd)
{
    if (!cmd.respOK()) {
        // The error path counts this reply down itself, so it has to return here: reaching the
        // countDown at the end would count one reply twice.
        errorInTransit(cmd.shared_from_this(), "Failed to find pack");
        return;
    }
    std::shared_ptr<CVLJob> job;
    try {
        job = std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), false);
    } catch (const std::exception& e) {
        errorInTransit(cmd.shared_from_this(), std::string("Failed to read pack. ") + e.what());
        return;
    }
    // A mailing changed since the listing is left alone.
    if (job->status == STATUS_DELAYED && job->folder == "upload") {
        // The lock ends before countDown, which takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    countDown();
}

bool DelaySubmit::PckMetaProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    logLine(LogPriority::Error, "DB error while trying to get pack metadata for delay submit! ", text);
    owner_->mail("Delay submit failed to get pack metadata. Some mailings may not be submitted!\nError: " + text);
    countDown();
    return false;
}

void DelaySubmit::PckMetaProc::countDown()
{
    std::vector<std::shared_ptr<CVLJob>> jobs;
    {
        std::lock_guard lock(mutex_);
        // With three reads the count goes 3, 2, 1, 0 and only the last reply passes. The test for
        // 0 keeps a surplus reply from wrapping the unsigned count.
        if (outstanding_ == 0 || --outstanding_ != 0)
            return;
        jobs = std::move(jobs_);
    }
    owner_->groupAndSubmit(std::move(jobs));
}

void DelaySubmit::PckUpdateSubmitProc::send(std::shared_ptr<Ipc::CmdI> cmd, std::vector<std::string> retireAfterSave)
{
    {
        std::lock_guard lock(mutex_);
        // Counting and registering come before the send, because the reply may arrive on another
        // thread before send returns.
        ++outstanding_;
        wrote_ = true;
        if (!retireAfterSave.empty())
            retireAfter_[cmd.get()] = std::move(retireAfterSave);
    }
    owner_->send(std::move(cmd));
}

void DelaySubmit::PckUpdateSubmitProc::visit(Ipc::DB::SavePack& cmd)
{
    std::vector<std::string> retire;
    {
        std::lock_guard lock(mutex_);
        if (auto it = retireAfter_.find(&cmd); it != retireAfter_.end()) {
            retire = std::move(it->second);
            retireAfter_.erase(it);
        }
    }
    // The merged mailing is stored: what went into it can go.
    auto self = std::static_pointer_cast<PckUpdateSubmitProc>(shared_from_this());
    // These sends must come before countDown, while the save still holds its own count. If the
    // save is the last open write, two sources raise the count from 1 to 3, countDown leaves 2,
    // and the run ends after both replies.
    for (const std::string& id : retire)
        send(std::make_shared<Ipc::DB::UpdatePackInfo>(
            self, Ipc::PackInfo(id, "deleted", Ipc::PackInfoPartial::STR_INVALID)));
    countDown();
}

void DelaySubmit::PckUpdateSubmitProc::visit(Ipc::DB::UpdatePackInfo&) { countDown(); }

bool DelaySubmit::PckUpdateSubmitProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    {
        // A save that failed retires nothing: its sources stay delayed.
        std::lock_guard lock(mutex_);
        retireAfter_.erase(cmd.get());
    }
    logLine(LogPriority::Error, "DB error while trying to update/save pack metadata for delay submit! ", text);
    owner_->mail("Delay submit failed to save/update pack metadata. Some mailings may not be submitted!\nError: " +
                 text);
    countDown();
    return false;
}

void DelaySubmit::PckUpdateSubmitProc::countDown()
{
    bool wrote = false;
    {
        std::lock_guard lock(mutex_);
        if (outstanding_ == 0 || --outstanding_ != 0)
            return;
        // True once a write was sent, even if it failed later.
        wrote = wrote_;
    }
    owner_->submitDone(wrote);
}

} // namespace VLSvc
