/*
 * Takes proxies over from the calling threads and destroys them one at a time on a single worker.
 * retire fills queue_ and wakes run; run signals idle_ once the queue is drained, which ends
 * waitIdle. mutex_ guards the queue and both flags.
 */
#include "outside/libVLMeta/procs/ProxyRetirement.h"

#include "shared/ipc/SvcProxy.h"

ProxyRetirement::~ProxyRetirement()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProxyRetirement::retire(std::vector<ProxyPtr> proxies)
{
    if (proxies.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (ProxyPtr& proxy : proxies)
            queue_.push_back(std::move(proxy));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

bool ProxyRetirement::waitIdle(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return queue_.empty() && !busy_; });
}

void ProxyRetirement::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A stop does not end the wait's work early: proxies still queued are taken first.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and nothing left
        ProxyPtr proxy = std::move(queue_.front());
        queue_.pop_front();
        // Set under the lock that emptied the queue, so waitIdle cannot report idle while the last
        // proxy is being destroyed.
        busy_ = true;
        lock.unlock();
        // The proxy's reply handlers may call the connection set, which may hand over
        // more proxies: not under the lock.
        proxy.reset();
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}
