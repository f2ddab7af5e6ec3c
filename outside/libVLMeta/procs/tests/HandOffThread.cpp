/*
 * Runs posted work on one thread, in order and outside the lock, so work may itself call post().
 */
#include "outside/libVLMeta/procs/tests/HandOffThread.h"

namespace procstest {

HandOffThread::HandOffThread() : thread_([this] { run(); }) {}

HandOffThread::~HandOffThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void HandOffThread::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
    }
    cv_.notify_all();
}

void HandOffThread::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The queue is looked at before stopping_ matters: work still queued at destruction is run
        // first, and the thread ends only once nothing is left.
        if (queue_.empty())
            return;
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr;  // the commands it held go now, not under the lock
        lock.lock();
    }
}

} // namespace procstest
