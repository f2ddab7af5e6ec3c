/*
 * Checks that a worker outlives handlers that throw while the budget is not used up, that the
 * failure which uses it up ends the process, and that idle workers end once the work is released.
 * Throwing handlers are posted ahead of one that reports its thread through a future, so on a
 * single worker the future becomes ready after the failures.
 */
#include "shared/foundation/ThreadPool.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto WAIT_LIMIT = std::chrono::seconds(10);

// Posts count handlers that throw, then one that reports the thread it ran on.
std::future<boost::thread::id> failThenReport(ThreadPool& pool, int count, bool throwInt)
{
    for (int i = 0; i < count; ++i)
        boost::asio::post(pool.ioContext, [throwInt] {
            if (throwInt)
                throw 42;
            throw std::runtime_error("handler fault");
        });
    // The handler shares ownership of the promise, since it may still be waiting to run when this
    // function has returned.
    auto done = std::make_shared<std::promise<boost::thread::id>>();
    boost::asio::post(pool.ioContext, [done] { done->set_value(boost::this_thread::get_id()); });
    return done->get_future();
}

TEST(ThreadPool, WorkerSurvivesFailuresUpToTheBudget)
{
    struct Case {
        int failures;
        bool throwInt;
    };
    for (const Case& c : {Case{1, false}, Case{1, true}, Case{ThreadPool::RUN_BUDGET - 1, false}}) {
        ThreadPool pool(1);
        auto ran = failThenReport(pool, c.failures, c.throwInt);
        ASSERT_EQ(ran.wait_for(WAIT_LIMIT), std::future_status::ready) << c.failures << " failures";
        EXPECT_EQ(pool.firstThreadId(), ran.get()) << "the same worker ran the handler after its failures";
    }
}

TEST(ThreadPoolDeathTest, TheLastFailureOfTheBudgetEndsTheProcess)
{
    // The threadsafe style runs the test program anew for the child instead of only forking it. If
    // the pool survives, exit(0) ends the child normally, which EXPECT_DEATH counts as a failure.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadPool pool(1);
            auto ran = failThenReport(pool, ThreadPool::RUN_BUDGET, false);
            ran.wait_for(WAIT_LIMIT);
            std::exit(0);
        },
        "Crash Svc");
}

TEST(ThreadPool, ReleasingTheWorkLetsIdleWorkersEnd)
{
    ThreadPool pool(3);
    EXPECT_FALSE(pool.workReleased());
    EXPECT_TRUE(pool.releaseWork());
    EXPECT_FALSE(pool.releaseWork());
    EXPECT_TRUE(pool.workReleased());
    pool.joinAll();  // returns because nothing is pending
}

TEST(ThreadPool, PoolWithoutThreadsNeverRunsHandlers)
{
    bool ran = false;
    {
        ThreadPool pool(0);
        boost::asio::post(pool.ioContext, [&ran] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

} // namespace
