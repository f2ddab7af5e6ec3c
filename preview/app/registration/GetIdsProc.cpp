/*
 * Collects the reply to one request for node ids and hands the list over once: visit() stores it,
 * errorInTransit() stores nothing, and takeIds() moves it out under the same mutex.
 */
#include "preview/app/registration/GetIdsProc.h"

#include "preview/app/registration/RegistrationBox.h"

void GetIdsProc::visit(Ipc::CfgIdsForUser& cmd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before close(), because the caller reads the list once the progress dialog has ended.
    ids_ = std::move(cmd.resp());
    if (progress_)
        progress_->close();
    progress_.reset();
}

bool GetIdsProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    cmd.reset();
    logRegistrationLine(LogPriority::Error, FAILED + error);
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) {
        progress_->setProgress(100, READ_ERROR, false);
        progress_->finish();
    }
    progress_.reset();
    return false;
}

std::optional<std::vector<Ipc::CfgIdsForUser::IdData>> GetIdsProc::takeIds()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(ids_, std::nullopt);
}
