#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A fixed number of worker threads that all run one asio event loop.
//
// A worker whose loop is left by an exception logs it and enters the loop again;
// work queued at that moment stays queued. Each worker has a budget of RUN_BUDGET
// runs for its whole life: the failure that spends the last one writes a critical
// line and ends the process with the runtime error "Crash Svc". A broken handler
// that keeps throwing must not spin forever, and a service whose workers are gone
// is better restarted by its supervisor than left running without them.
//
// Contract for owners:
// - post handlers and start operations on ioContext;
// - releaseWork() lets the threads end once the loop has nothing left to do; an owner
//   that released the work itself joins with joinAll() before the pool is destroyed;
// - the pool is never destroyed from one of its own threads.
class ThreadPool {
public:
    static constexpr int RUN_BUDGET = 99;

    // Starts threadCount workers (0 starts none: posted handlers then never run).
    // Throws the thread library's resource error when a thread cannot be created.
    explicit ThreadPool(std::uint64_t threadCount);
    // Releases the work and joins, unless the owner released the work already.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // First member, so that owners can hand out a reference to it.
    boost::asio::io_context ioContext;

    // Releases the work guard; true only for the call that released it. Any thread.
    bool releaseWork();
    // True once the work guard has been released (the owner has begun to stop).
    bool workReleased() const noexcept { return released_.load(std::memory_order_acquire); }
    // Waits for every worker to end. Only after releaseWork().
    void joinAll();
    // Id of the first worker that started; the empty id until then.
    boost::thread::id firstThreadId() const;

private:
    void workerLoop();

    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::mutex workMutex_;
    std::unique_ptr<WorkGuard> work_;
    std::atomic<bool> released_{false};
    boost::thread_group threads_;
    mutable std::mutex idMutex_;
    boost::thread::id firstThreadId_;
};
