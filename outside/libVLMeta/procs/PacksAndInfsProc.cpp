/*
 * Keeps the count of unanswered commands in an atomic, with a mutex only for the set of failed
 * ones, and copies the single document out of an attachment or letterhead mailing.
 */
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"

#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLDB/PackInfo.h"
#include "shared/ipc/SvcProxy.h"

void PacksAndInfsProc::sendCmd(std::shared_ptr<Ipc::CmdI> cmd)
{
    // Raised before sending: replyDone never goes below 0, so a reply handled before the count
    // rose would leave it one too high.
    outstanding_.fetch_add(1, std::memory_order_acq_rel);
    proxy_.sendCmd(std::move(cmd));
}

void PacksAndInfsProc::replyDone() noexcept
{
    std::int64_t current = outstanding_.load(std::memory_order_acquire);
    while (current > 0 && !outstanding_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
    }
}

void PacksAndInfsProc::visit(Ipc::DB::GetPackInfos&) { replyDone(); }

bool PacksAndInfsProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string&)
{
    if (cmd) {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(failedMutex_);
            // insert reports false for a command already in the set, so a failure offered twice
            // lowers the count once.
            first = failed_.insert(cmd).second;
        }
        if (first)
            replyDone();
    }
    return stopped();
}

std::shared_ptr<CVLDocument> PacksAndInfsProc::getAttOrLtrhdDocFromPack(const CVLJob& job, const Ipc::PackInfo& rec)
{
    if (!job.isAttachOrLtrhd() || job.docCount() != 1)
        return nullptr;
    std::shared_ptr<CVLDocument> d = job.doc(0)->clone();
    d->SetDocGUID(rec.id);
    d->title = rec.title != Ipc::PackInfoPartial::STR_INVALID ? rec.title : job.title;
    d->time = rec.time != Ipc::PackInfoPartial::TIME_INVALID ? rec.time : job.timeStamp;
    return d;
}
