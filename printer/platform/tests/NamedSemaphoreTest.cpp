/*
 * Exercises the named semaphore through several handles, threads and processes that share one
 * name. The semaphores start at zero with a maximum of two, so a wait succeeds only after a
 * release, and leftover or missing units show up as a zero-length wait that passes or fails. Error
 * codes are read straight after the failing call, before another call can replace them.
 */
#include "printer/platform/NamedSemaphore.h"

#include "ObjectNames.h"
#include "printer/platform/LastError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(NamedSemaphore, CreateIsExclusiveAndOpenFindsOnlyExistingOnes)
{
    prntest::ScratchObjectName name("sem-exclusive");
    auto missing = prn::NamedSemaphore::open(name.name());
    EXPECT_FALSE(missing);
    EXPECT_EQ(prn::getLastError(), prn::ERROR_FILE_NOT_FOUND);

    auto first = prn::NamedSemaphore::create(name.name(), 0, 2);
    ASSERT_TRUE(first);
    // A second create fails instead of opening the existing semaphore.
    auto second = prn::NamedSemaphore::create(name.name(), 0, 2);
    EXPECT_FALSE(second);
    EXPECT_EQ(prn::getLastError(), prn::ERROR_ALREADY_EXISTS);

    struct stat st {};
    // The POSIX name brings its own leading slash, so this is the object's path on Linux.
    ASSERT_EQ(::stat(("/dev/shm" + name.posix()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(first->owner(), ::getuid());

    EXPECT_TRUE(prn::NamedSemaphore::remove(name.name()));
    EXPECT_FALSE(prn::NamedSemaphore::open(name.name()));
}

TEST(NamedSemaphore, CountsUpToItsMaximumAndReportsThePreviousCount)
{
    prntest::ScratchObjectName name("sem-count");
    auto sem = prn::NamedSemaphore::create(name.name(), 0, 2);
    ASSERT_TRUE(sem);
    auto other = prn::NamedSemaphore::open(name.name());
    ASSERT_TRUE(other);

    long previous = -1;
    ASSERT_TRUE(sem->release(1, &previous));
    EXPECT_EQ(previous, 0);
    // With one unit present, two more would make three. The whole release is refused, and the next
    // one still reports a previous count of 1.
    EXPECT_FALSE(other->release(2, &previous));
    EXPECT_EQ(prn::getLastError(), prn::ERROR_TOO_MANY_POSTS);
    ASSERT_TRUE(other->release(1, &previous));
    EXPECT_EQ(previous, 1);

    // The count is now two. Each handle takes one unit, which leaves nothing for the timed wait
    // below.
    EXPECT_TRUE(other->wait(0ms));
    EXPECT_TRUE(sem->wait(0ms));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sem->wait(50ms));
    EXPECT_EQ(prn::getLastError(), prn::WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    // The name is a fresh one, so the refusal comes from the initial count of 3 exceeding the
    // maximum of 2, not from an existing object.
    EXPECT_FALSE(prn::NamedSemaphore::create(name.name() + u"-bad", 3, 2));
    EXPECT_EQ(prn::getLastError(), prn::ERROR_INVALID_PARAMETER);
}

TEST(NamedSemaphore, WakesAWaiterInAnotherProcess)
{
    prntest::ScratchObjectName name("sem-process");
    auto sem = prn::NamedSemaphore::create(name.name(), 0, 2);
    ASSERT_TRUE(sem);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child finds the semaphore by name, as the starter does, and answers a unit
        // with two.
        auto mine = prn::NamedSemaphore::open(name.name());
        // The result travels in the exit status, since a failed expectation in the child would not
        // reach the parent. Leaving by _exit skips the destructors, so the child does not unlink
        // the name its parent still uses.
        bool ok = mine && mine->wait(5s) && mine->release(2);
        ::_exit(ok ? 0 : 1);
    }
    // Time for the child to fall asleep. If it is slower, it finds the unit already counted and
    // the test still passes.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(sem->release(1));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child has exited, so its two units are already there; the third wait shows there were no
    // more.
    EXPECT_TRUE(sem->wait(0ms));
    EXPECT_TRUE(sem->wait(0ms));
    EXPECT_FALSE(sem->wait(0ms));
}

// A release must reach its sleepers: a release of two wakes two sleepers, and a long
// hand-over between two threads neither loses nor makes a unit.
TEST(NamedSemaphore, EveryReleaseReachesItsSleepers)
{
    prntest::ScratchObjectName nameA("sem-wake-a");
    prntest::ScratchObjectName nameB("sem-wake-b");
    auto a = prn::NamedSemaphore::create(nameA.name(), 0, 2);
    auto b = prn::NamedSemaphore::create(nameB.name(), 0, 2);
    ASSERT_TRUE(a && b);

    // A sleeper left asleep would still find its unit when its wait times out, so the
    // two must come back well before that.
    std::atomic<int> woken{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 2; ++i)
        sleepers.emplace_back([&] {
            if (a->wait(8s))
                ++woken;
        });
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(a->release(2));
    // Polling up to four seconds, half the sleepers' timeout, exposes a missed wake. Joining
    // straight away would just wait until they timed out and found their units.
    const auto giveUp = std::chrono::steady_clock::now() + 4s;
    while (woken.load() < 2 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(woken.load(), 2);
    for (auto& sleeper : sleepers)
        sleeper.join();

    // Each round passes one unit through a to the partner and one back through b, so while no wait
    // times out neither count rises above one.
    constexpr int HAND_OVERS = 20000;
    std::atomic<int> lost{0};
    std::thread partner([&] {
        for (int i = 0; i < HAND_OVERS; ++i) {
            // A timeout is counted and the loop carries on, so that both threads finish and can be
            // joined.
            if (!a->wait(5s))
                ++lost;
            b->release(1);
        }
    });
    for (int i = 0; i < HAND_OVERS; ++i) {
        a->release(1);
        if (!b->wait(5s))
            ++lost;
    }
    partner.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_FALSE(a->wait(0ms)) << "no unit left over";
    EXPECT_FALSE(b->wait(0ms)) << "no unit left over";
}

TEST(NamedSemaphore, AHolderThatDiedDoesNotBlockTheOthers)
{
    prntest::ScratchObjectName name("sem-robust");
    auto sem = prn::NamedSemaphore::create(name.name(), 0, 2);
    ASSERT_TRUE(sem);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed while it sleeps in a wait: it stays counted as a sleeper.
        auto mine = prn::NamedSemaphore::open(name.name());
        if (mine)
            mine->wait(10s);
        ::_exit(1);
    }
    // Lets the child get into its wait before it is killed.
    std::this_thread::sleep_for(50ms);
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child makes sure it is dead before the release.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    long previous = -1;
    ASSERT_TRUE(sem->release(1, &previous));
    // The dead sleeper has not changed the count, and the unit released here goes to the living
    // waiter below.
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(sem->wait(1s));
}

} // namespace
