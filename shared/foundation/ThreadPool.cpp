/*
 * Runs one asio loop on a group of threads. The work guard keeps run() from returning while
 * nothing is queued; once releaseWork() drops it, the workers leave the loop as soon as it runs
 * dry and can be joined. A mutex makes sure that just one caller releases the guard.
 */
#include "shared/foundation/ThreadPool.h"

#include "shared/foundation/Log.h"

#include <stdexcept>

ThreadPool::ThreadPool(std::uint64_t threadCount)
    : work_(std::make_unique<WorkGuard>(boost::asio::make_work_guard(ioContext)))
{
    try {
        for (std::uint64_t i = 0; i < threadCount; ++i)
            threads_.create_thread([this] { workerLoop(); });
    } catch (...) {
        // The threads already started must not outlive the members they run on.
        releaseWork();
        // Makes run() return in the started threads, so that the join can finish.
        ioContext.stop();
        threads_.join_all();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    if (!releaseWork())
        return;
    try {
        threads_.join_all();
    } catch (const std::exception&) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Thread pool destructor failed to wait for all threads to finish!" << std::endl;
    }
}

bool ThreadPool::releaseWork()
{
    std::lock_guard<std::mutex> lock(workMutex_);
    if (!work_)
        return false;
    // Set before the guard goes, so that code running after the loop has drained already sees
    // workReleased() as true.
    released_.store(true, std::memory_order_release);
    work_.reset();
    return true;
}

void ThreadPool::joinAll() { threads_.join_all(); }

boost::thread::id ThreadPool::firstThreadId() const
{
    std::lock_guard<std::mutex> lock(idMutex_);
    return firstThreadId_;
}

void ThreadPool::workerLoop()
{
    {
        std::lock_guard<std::mutex> lock(idMutex_);
        // A default id stands for no thread, so only the first worker gets stored.
        if (firstThreadId_ == boost::thread::id())
            firstThreadId_ = boost::this_thread::get_id();
    }
    // After an exception run() may be entered again without restart().
    for (int budget = RUN_BUDGET; budget > 0; --budget) {
        try {
            ioContext.run();
            return;
        } catch (const std::exception& e) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Worker thread failed! " << e.what() << std::endl;
        } catch (...) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Worker thread failed with unknown exception" << std::endl;
        }
    }
    {
        Log::Lock lock(LogPriority::Critical);
        lock.logStreamLine() << "Worker thread crashed too many times! Giving up..." << std::endl;
    }
    throw std::runtime_error("Crash Svc");
}
