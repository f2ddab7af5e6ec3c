/*
 * Follows the one start-up procedure through a weak pointer and matches the wait cursor to its
 * state. run() shows the cursor, a Handling takes it off for the length of a reply, and ended()
 * forgets the procedure and the cursor together. Calls on behalf of a procedure that is not the
 * current one change nothing.
 */
#include "preview/app/startup/StartUpRun.h"

#include "preview/app/startup/InitCfgProc.h"
#include "shared/foundation/Log.h"

std::shared_ptr<InitCfgProc> StartUpRun::run(Done done)
{
    tidy();
    if (std::shared_ptr<InitCfgProc> running = current_.lock()) {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "The start-up procedure runs already; the new request joins it" << std::endl;
        return running;
    }
    std::shared_ptr<InitCfgProc> proc = InitCfgProc::create(std::move(done));
    // Set before start(), so that whatever start() calls finds the procedure current.
    current_ = proc;
    handling_ = 0;
    cursor_.emplace();
    proc->start();
    return proc;
}

bool StartUpRun::running()
{
    tidy();
    return !current_.expired();
}

void StartUpRun::ended(const InitCfgProc& proc)
{
    if (!isCurrent(proc))
        return;
    current_.reset();
    cursor_.reset();
}

bool StartUpRun::isCurrent(const InitCfgProc& proc) const { return current_.lock().get() == &proc; }

void StartUpRun::tidy()
{
    if (current_.expired())
        cursor_.reset();
}

StartUpRun::Handling::Handling(StartUpRun& run, const InitCfgProc& proc) : run_(run), proc_(proc)
{
    if (!run_.isCurrent(proc_))
        return;
    ++run_.handling_;
    run_.cursor_.reset();
}

StartUpRun::Handling::~Handling()
{
    // If ended() ran during the handling, the cursor must not come back.
    if (!run_.isCurrent(proc_) || run_.handling_ == 0)
        return;
    if (--run_.handling_ == 0 && !run_.cursor_)
        run_.cursor_.emplace();
}
