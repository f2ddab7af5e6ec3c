/*
 * Runs the clean-up as a chain of database commands whose replies send the next step: backup,
 * list, one erase or read per mailing, then removal of unused page data. The replies to erases and
 * reads meet in mailingDone, which counts them against mailings_ and lets the last one go on.
 * Counters, collected ids and outcome flags are shared under mutex_, which is released before
 * hooks are called or a log line is written. Finishing, a refused report and a failure all call
 * stop and then endOnce.
 */
#include "outside/libVLMeta/procs/CleanDBProc.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "shared/foundation/Log.h"

namespace {

constexpr const char* DELETED_FOLDER = "deleted";

} // namespace

void CleanDBProc::start(bool backup)
{
    // With a backup the listing waits for the backup's last message, so no mailing is erased while
    // the backup is still being made.
    if (backup) {
        if (report(0, "Backing up the database"))
            sendCmd(std::make_shared<Ipc::DB::Backup>(shared_from_this(), ""));
        return;
    }
    listMailings();
}

void CleanDBProc::listMailings()
{
    if (!report(0, "Listing the mailings"))
        return;
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = shared_from_this();
    args.minStatus = -4;
    args.maxStatus = 122;
    sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

void CleanDBProc::visit(Ipc::DB::Backup& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        const auto progress = cmd.curProgress();
        // The same command is visited again for its progress messages. replyDone and the next step
        // belong to the last message alone, because until then the command is still running.
        // Progress without a text is not reported.
        if (!Ipc::DB::ProgressCmdDBBase::isLastMsg(progress)) {
            if (!progress.second.empty())
                report(progress.first, progress.second);
            return;
        }
        replyDone();
        if (!stopped())
            listMailings();
    });
}

void CleanDBProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        std::vector<Ipc::PackInfo> infos = cmd.moveResp();
        {
            // The count must be set before the loop below sends anything, since mailingDone
            // compares the replies with it to recognise the last one.
            std::lock_guard<std::mutex> lock(mutex_);
            mailings_ = infos.size();
        }
        // An empty list sends no erase or read, so no reply would call mailingDone. It is called
        // here instead, and with mailings_ at 0 it goes straight on to the page data.
        if (infos.empty() || stopped()) {
            replyDone();
            if (!stopped())
                mailingDone();
            return;
        }
        if (!report(5, "Checking " + std::to_string(infos.size()) + " mailing(s)")) {
            replyDone();
            return;
        }
        for (const Ipc::PackInfo& info : infos) {
            // An erased mailing adds no ids to used_, so its page data counts as unused unless a
            // mailing that stays names it too.
            if (info.folder == DELETED_FOLDER)
                sendCmd(std::make_shared<Ipc::DB::ErasePack>(shared_from_this(), info.id));
            else
                sendCmd(std::make_shared<Ipc::DB::GetPack>(
                    shared_from_this(),
                    Ipc::PackInfo(info.id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
        }
        replyDone();
    });
}

void CleanDBProc::visit(Ipc::DB::ErasePack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        replyDone();
        mailingDone();
    });
}

// Adds the mailing's ids to used_. A refused reply or metadata that does not parse sets
// readFailed_ instead, yet still counts as answered, so that the procedure reaches its end. Ids
// added before an exception do no harm, because readFailed_ keeps the set from being used.
void CleanDBProc::visit(Ipc::DB::GetPack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        replyDone();
        bool read = false;
        if (cmd.respOK()) {
            try {
                const CVLJob job(cmd.packData(), cmd.pInf().get(), false);
                std::lock_guard<std::mutex> lock(mutex_);
                job.GetBinaryIds(used_, CVLJob::ALL);
                read = true;
            } catch (const std::exception& e) {
                Log::Lock log(LogPriority::Warning);
                log.logStreamLine() << "Clean-up cannot read mailing " << cmd.inf().id << ": " << e.what()
                                    << std::endl;
            }
        }
        if (!read) {
            std::lock_guard<std::mutex> lock(mutex_);
            readFailed_ = true;
        }
        mailingDone();
    });
}

void CleanDBProc::mailingDone()
{
    std::unordered_set<std::string> used;
    bool readFailed = false;
    int percent = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reading fills the range from 5 to below 50 percent: the third of 10 replies gives 5 + 3
        // * 45 / 10 = 18 in whole numbers. The last reply, or an empty list, takes the else
        // branch, where -1 marks that there is nothing left to wait for and the id set is moved
        // out.
        if (mailings_ != 0 && ++answered_ < mailings_) {
            percent = static_cast<int>(5 + answered_ * 45 / mailings_);
        } else {
            readFailed = readFailed_;
            used = std::move(used_);
            percent = -1;
        }
    }
    if (stopped())
        return;
    if (percent >= 0) {
        report(percent, "Checked " + std::to_string(answered_) + " mailing(s)");
        return;
    }
    if (readFailed) {
        // A mailing whose ids are unknown might use any page data.
        fail("Some mailings could not be read; the page data was not cleaned");
        return;
    }
    if (report(50, "Removing unused page data"))
        sendCmd(std::make_shared<Ipc::DB::Cleanup>(shared_from_this(), std::move(used)));
}

void CleanDBProc::visit(Ipc::DB::Cleanup& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        const auto progress = cmd.curProgress();
        if (!Ipc::DB::ProgressCmdDBBase::isLastMsg(progress)) {
            // The server's own percentage is mapped onto the second half of the scale, so 40 is
            // shown as 70.
            if (!progress.second.empty())
                report(50 + progress.first / 2, progress.second);
            return;
        }
        replyDone();
        if (stopped())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set before endOnce, so that onEnd can already ask dataCleaned.
            cleaned_ = true;
        }
        // A refusal here already stops and ends the procedure; the two calls below then change
        // nothing more, because endOnce lets onEnd run a single time.
        report(100, "Database clean-up finished");
        stop();
        endOnce();
    });
}

bool CleanDBProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // The base class decides first; a failure it reports as handled does not fail the clean-up.
    const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
    if (!handled)
        fail((cmd ? std::string(cmd->name()) + " failed. " : std::string()) + text);
    return handled;
}

bool CleanDBProc::report(int percent, const std::string& text)
{
    if (stopped())
        return false;
    if (onProgress(percent, text))
        return true;
    stop();
    endOnce();
    return false;
}

void CleanDBProc::fail(const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first reason is kept for errorText, as later failures may just follow from it. They
        // are still logged.
        if (error_.empty())
            error_ = why;
    }
    Log::Lock log(LogPriority::Error);
    log.logStreamLine() << "Database clean-up failed: " << why << std::endl;
    stop();
    endOnce();
}

void CleanDBProc::endOnce()
{
    {
        // The flag is claimed under the lock but onEnd runs after its release: a hook that calls
        // errorText or dataCleaned takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
    }
    onEnd();
}

std::string CleanDBProc::errorText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool CleanDBProc::dataCleaned() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cleaned_;
}
