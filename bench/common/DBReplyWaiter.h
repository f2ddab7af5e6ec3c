#pragma once

// A database command processor for benchmarks that wait for each reply in turn: the
// benchmark thread blocks in wait() until the proxy's IO thread hands over a reply.
#include "outside/libVLDB/CmdProcessorDBI.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace bench {

class DBReplyWaiter : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { done(false); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        done(true);
        return false;
    }
    // Takes one reply; throws std::runtime_error when none came within 30 s or a
    // command failed.
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return replies_ > 0; }))
            throw std::runtime_error("no reply");
        --replies_;
        if (failed_)
            throw std::runtime_error("transfer failed");
    }

private:
    void done(bool failed)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++replies_;
            failed_ = failed_ || failed;
        }
        cv_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    int replies_ = 0;
    bool failed_ = false;
};

} // namespace bench
