/*
 * Tests JobControl, the object through which a control thread pauses, resumes, restarts or aborts
 * the thread that reads a job. The reader calls waitIfPaused(), which blocks during a pause and
 * then returns true to go on or false after an abort. The tests cover a single wait, the restart
 * request with its abort flag, and many random command orders run against a live reader.
 */
#include "JobControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vlprn::JobControl;

TEST(JobControl, PauseHoldsTheReaderUntilResumeOrAbort)
{
    for (bool cancel : {false, true}) {
        JobControl control;
        ASSERT_TRUE(control.pause());
        auto reader = std::async(std::launch::async, [&] { return control.waitIfPaused(); });
        // The timeout is the expected result here: a reader that returns within 100 ms did not
        // honour the pause. The 5 s further down is only an upper limit.
        EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout) << "a paused reader waits";
        if (cancel)
            EXPECT_TRUE(control.cancel());
        else
            EXPECT_TRUE(control.resume());
        ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reader.get(), !cancel);
        EXPECT_EQ(control.isAborted(), cancel);
    }
}

TEST(JobControl, ResumeOfARunningJobAndRestartBookkeeping)
{
    JobControl control;
    EXPECT_TRUE(control.resume());
    EXPECT_TRUE(control.waitIfPaused(0ms));
    EXPECT_FALSE(control.takeRestart());

    EXPECT_TRUE(control.requestRestart());
    EXPECT_TRUE(control.isAborted());
    EXPECT_TRUE(control.takeRestart()) << "a Restart clears the abort for the next attempt";
    EXPECT_FALSE(control.isAborted());
    EXPECT_FALSE(control.takeRestart()) << "the request is read once";

    EXPECT_TRUE(control.requestRestart());
    EXPECT_TRUE(control.cancel());
    EXPECT_FALSE(control.takeRestart()) << "a Cancel after a Restart ends the job";
    EXPECT_TRUE(control.isAborted());
}

// Random orders of pause, resume and abort from a control thread against a reader that
// waits on each pause: whatever the order, the reader never stays asleep once the last
// command leaves the job running or aborted.
TEST(JobControl, NoWakeUpIsLostInRandomInterleavings)
{
    // The fixed seed repeats the same scripts in each run, while the thread timing still varies.
    std::mt19937 random(4711);
    for (int round = 0; round < 1000; ++round) {
        JobControl control;
        const int commands = 1 + static_cast<int>(random() % 6);
        std::vector<int> script;
        for (int i = 0; i < commands; ++i)
            script.push_back(static_cast<int>(random() % 3));
        const bool endsWithAbort = random() % 2;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            while (!done.load()) {
                if (!control.waitIfPaused())
                    return;
                std::this_thread::yield();
            }
        });
        for (int command : script) {
            // 0 pauses, 1 resumes and 2 only yields, which shifts the timing between the threads.
            if (command == 0)
                control.pause();
            else if (command == 1)
                control.resume();
            else
                std::this_thread::yield();
        }
        // A script may end in a pause, where a sleeping reader would be correct. The closing
        // cancel or resume makes sure that it has to wake.
        if (endsWithAbort)
            control.cancel();
        else
            control.resume();
        done.store(true);
        // std::thread has no join with a time limit, so the join runs in a task whose future can
        // be waited for.
        auto joined = std::async(std::launch::async, [&] { reader.join(); });
        ASSERT_EQ(joined.wait_for(5s), std::future_status::ready) << "reader lost its wake-up in round " << round;
    }
}

} // namespace
