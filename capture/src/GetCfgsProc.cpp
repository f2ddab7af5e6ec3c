#include "capture/src/GetCfgsProc.h"

#include "capture/src/Waits.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"

#include <stdexcept>

bool GetCfgsProc::run()
{
    start();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!capture::waitWithWatchdog(lock, cv_, [this] { return state_ != RUNNING; })) {
        state_ = FAILED;
        stop();
        Log::Lock logLock(LogPriority::Error);
        logLock.logStreamLine() << "Error while getting valid cfg ids. " << capture::NO_ANSWER_IN_TIME << std::endl;
    }
    return state_ == DONE;
}

void GetCfgsProc::start()
{
    Proxies& proxies = Proxies::inst();
    proxies.vlSvcProxy().sendCmd(std::make_shared<Ipc::GetAppCfg>(shared_from_this(), proxies.cfgId(),
                                                                  Ipc::Inherited::Exclude, Ipc::IdMatch::Prefix));
}

void GetCfgsProc::visit(Ipc::GetAppCfg& cmd)
{
    if (cmd.ids().empty())
        throw std::runtime_error("No registered user nodes found");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != RUNNING)
            return;
        ids_ = cmd.ids();
    }
    end(DONE);
}

bool GetCfgsProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    if (InitBaseProc::errorInTransit(cmd, text))
        return true;
    {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Error while getting valid cfg ids. " << text << std::endl;
    }
    end(FAILED);
    return false;
}

void GetCfgsProc::end(State state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != RUNNING)
        return;
    state_ = state;
    cv_.notify_all();
}
