#include "JobControl.h"

#include "printer/common/PrinterLog.h"

namespace vlprn {

bool ResumeEvent::set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
    return true;
}

bool ResumeEvent::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
    return true;
}

bool ResumeEvent::wait(std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock lock(mutex_);
    if (!timeout) {
        changed_.wait(lock, [&] { return signalled_; });
        return true;
    }
    return changed_.wait_for(lock, *timeout, [&] { return signalled_; });
}

bool JobControl::pause()
{
    printerTrace(u" JobControl Attempting To Pause the job!");
    flags_.fetch_or(PAUSED);
    const bool reset = resumeEvent_.reset();
    // An abort that came before the reset must still wake the reader: aborted is final.
    if (flags_.load() & ABORTED)
        resumeEvent_.set();
    return reset;
}

bool JobControl::resume()
{
    // Clearing the bit and setting the event in this order: a reader that saw the bit set
    // waits on an event that is set after, so no wake-up is lost.
    if (flags_.fetch_and(~PAUSED) & PAUSED) {
        printerTrace(u" JobControl Attempting To Resume the job!");
        return resumeEvent_.set();
    }
    printerTrace(u" JobControl Attempting To Resume the job but it was not paused!");
    return true;
}

bool JobControl::abort()
{
    printerTrace(u" JobControl Attempting To Abort the job!");
    flags_.fetch_or(ABORTED);
    // A reader waiting in a pause must wake even when a Resume raced the bit away.
    const bool resumed = resume();
    resumeEvent_.set();
    return resumed;
}

bool JobControl::requestRestart()
{
    printerTrace(u" JobControl Job Was \"requestRestart\"-ed !");
    std::lock_guard lock(restartMutex_);
    restart_.store(1);
    return abort();
}

bool JobControl::cancel()
{
    std::lock_guard lock(restartMutex_);
    restart_.store(0);
    return abort();
}

bool JobControl::takeRestart()
{
    std::lock_guard lock(restartMutex_);
    if (!resetWantRestart())
        return false;
    flags_.fetch_and(~ABORTED);
    return true;
}

bool JobControl::resetWantRestart()
{
    const unsigned wanted = restart_.exchange(0);
    printerTrace(u" JobControl resetWantRestart returned :%u.", wanted);
    return wanted != 0;
}

bool JobControl::isAborted() const
{
    const bool aborted = (flags_.load() & ABORTED) != 0;
    if (aborted)
        printerTrace(u" JobControl Job Was Aborted !");
    return aborted;
}

bool JobControl::waitIfPaused(std::optional<std::chrono::milliseconds> timeout)
{
    if (isPaused()) {
        printerTrace(u"JobControl Job Paused - waiting...!");
        resumeEvent_.wait(timeout);
    }
    return !isAborted();
}

} // namespace vlprn
