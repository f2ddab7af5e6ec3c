#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace bench {

// One reply awaited at a time: done() from the thread that got it, wait() (bounded at
// 10 s) from the one that sent the request.
class Turn {
public:
    void done()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
        cv_.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; }))
            throw std::runtime_error("no reply within 10 s");
        ready_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ready_ = false;
};

} // namespace bench
