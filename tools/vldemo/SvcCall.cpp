/*
 * Turns a command's asynchronous completion into a blocking call: run clears the last outcome,
 * sends, then sleeps until dispatch or errorInTransit reports through finish.
 */
#include "tools/vldemo/SvcCall.h"

namespace vldemo {

std::string SvcCall::run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(mutex_);
        done_ = false;
        outcome_.clear();
    }
    // Sent with the mutex released, because finish needs it; done_ also catches a reply that
    // arrives before the wait starts.
    proxy.sendCmd(std::move(cmd));
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [this] { return done_; }))
        return "no reply within " + std::to_string(limit.count()) + " ms";
    return outcome_;
}

void SvcCall::dispatch(std::shared_ptr<Ipc::CmdI>) { finish({}); }

bool SvcCall::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    finish(text.empty() ? "failed without a text" : text);
    return false;
}

void SvcCall::finish(std::string outcome)
{
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    done_ = true;
    cv_.notify_all();
}

} // namespace vldemo
