/*
 * Joins two threads: the export blocks in waitForEnd() while the proxy thread reports success or
 * failure through end(). state_, guarded by mutex_, leaves RUNNING once, and whoever changes it
 * first decides the result.
 */
#include "capture/src/WaitedInitProc.h"

#include "capture/src/CaptureLog.h"
#include "capture/src/Waits.h"
#include "servicelib/commands/DiscoveryCli.h"

WaitedInitProc::WaitedInitProc(const char* failurePrefix) : failurePrefix_(failurePrefix) {}

WaitedInitProc::~WaitedInitProc() = default;

bool WaitedInitProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    if (InitBaseProc::errorInTransit(cmd, text))
        return true;
    logFailure(text);
    end(FAILED);
    return false;
}

bool WaitedInitProc::waitForEnd()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!capture::waitWithWatchdog(lock, cv_, [this] { return state_ != RUNNING; })) {
        // The transport ends every command in time; this only keeps a lost wake-up from
        // hanging the printing thread. Late replies are then ignored.
        state_ = FAILED;
        stop();
        // state_ is already FAILED here, so an end() that takes the mutex from now on changes
        // nothing.
        lock.unlock();
        logFailure(capture::NO_ANSWER_IN_TIME);
        return false;
    }
    // A failure wakes the wait as well, so the state has to tell the two ends apart.
    return state_ == DONE;
}

void WaitedInitProc::end(State state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RUNNING)
        return;
    state_ = state;
    cv_.notify_all();
}

void WaitedInitProc::logFailure(const std::string& text) const
{
    capture::logLine(LogPriority::Error, failurePrefix_ + text);
}
