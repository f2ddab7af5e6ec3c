#pragma once

#include "shared/ipc/SvcProxy.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace Ipc {

// The processor of commands that a thread sends one at a time and waits for: make each
// command with this object as its processor, then call run. ProcessorBase is the command
// set's processor interface (its visits are not called: the outcome is all that counts).
template <class ProcessorBase>
class CmdWaiter : public ProcessorBase {
public:
    // Sends the command and waits for its outcome: "" when the reply arrived, the
    // transport's failure text otherwise (or a text saying that nothing came in time).
    std::string run(SvcProxy& proxy, std::shared_ptr<CmdI> cmd, std::chrono::milliseconds limit)
    {
        {
            std::lock_guard lock(mutex_);
            done_ = false;
            outcome_.clear();
        }
        proxy.sendCmd(std::move(cmd));
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [this] { return done_; }))
            return "no reply within " + std::to_string(limit.count()) + " ms";
        return outcome_;
    }

    void dispatch(std::shared_ptr<CmdI>) override { finish({}); }
    bool errorInTransit(std::shared_ptr<CmdI>, const std::string& text) override
    {
        finish(text.empty() ? "failed without a text" : text);
        return false;
    }

private:
    void finish(std::string outcome)
    {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
        done_ = true;
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::string outcome_;
};

} // namespace Ipc
