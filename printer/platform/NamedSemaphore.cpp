#include "NamedSemaphore.h"

#include "LastError.h"
#include "ObjectName.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <thread>

namespace prn {

// The count is the futex word itself: taking and adding units is one atomic step, and
// the kernel is asked only to sleep while the count is 0 and to wake sleepers after an
// addition. No lock is ever held, so a process that dies at any point leaves a usable
// semaphore behind.
struct NamedSemaphore::Shared {
    using Word = std::uint32_t;
    alignas(std::atomic_ref<Word>::required_alignment) Word ready;
    alignas(std::atomic_ref<Word>::required_alignment) Word count;
    // Threads inside a futex wait (or killed there: that only costs later releases a
    // wake call).
    alignas(std::atomic_ref<Word>::required_alignment) Word sleepers;
    Word maximum;
};

namespace {

using Word = std::uint32_t;
static_assert(std::atomic_ref<Word>::is_always_lock_free && sizeof(Word) == 4, "a futex word is 32 bits");

constexpr Word READY_MAGIC = 0x564C5302; // "VLS" + layout version
// How long an opener gives a creator that is still setting the object up.
constexpr auto READY_WAIT = std::chrono::seconds(1);

timespec deadlineAfter(std::chrono::milliseconds timeout)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto total = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + timeout;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
    timespec deadline {};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(total - seconds).count());
    return deadline;
}

// Takes one unit if there is one.
bool tryTake(std::atomic_ref<Word> count)
{
    Word units = count.load();
    while (units > 0)
        if (count.compare_exchange_weak(units, units - 1))
            return true;
    return false;
}

// Sleeps while *word is 0, until `deadline` on the monotonic clock (shared futex: the
// word lives in memory that other processes map). 0, or the errno of the call.
int sleepWhileZero(Word* word, const timespec& deadline)
{
    if (::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, Word{0}, &deadline, nullptr, FUTEX_BITSET_MATCH_ANY) == 0)
        return 0;
    return errno;
}

void wake(Word* word, long count)
{
    ::syscall(SYS_futex, word, FUTEX_WAKE, static_cast<int>(std::min<long>(count, INT_MAX)), nullptr, nullptr, 0);
}

} // namespace

std::optional<NamedSemaphore> NamedSemaphore::create(std::u16string_view name, long initial, long maximum)
{
    if (maximum <= 0 || maximum > INT_MAX || initial < 0 || initial > maximum) {
        setLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    ShmMapping mapping = ShmMapping::createExclusive(posixObjectName(name), sizeof(Shared));
    if (!mapping)
        return std::nullopt;
    auto* shared = new (mapping.data()) Shared{};
    shared->count = static_cast<Word>(initial);
    shared->maximum = static_cast<Word>(maximum);
    std::atomic_ref<Word>(shared->ready).store(READY_MAGIC, std::memory_order_release);
    setLastError(ERROR_SUCCESS);
    return NamedSemaphore(std::move(mapping));
}

std::optional<NamedSemaphore> NamedSemaphore::open(std::u16string_view name)
{
    ShmMapping mapping = ShmMapping::open(posixObjectName(name));
    if (!mapping)
        return std::nullopt;
    if (mapping.size() < sizeof(Shared)) {
        setLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    auto* shared = static_cast<Shared*>(mapping.data());
    auto giveUp = std::chrono::steady_clock::now() + READY_WAIT;
    while (std::atomic_ref<Word>(shared->ready).load(std::memory_order_acquire) != READY_MAGIC) {
        if (std::chrono::steady_clock::now() > giveUp) {
            setLastError(ERROR_INVALID_HANDLE);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    setLastError(ERROR_SUCCESS);
    return NamedSemaphore(std::move(mapping));
}

bool NamedSemaphore::remove(std::u16string_view name) noexcept
{
    try {
        return ShmMapping::unlink(posixObjectName(name));
    } catch (...) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

NamedSemaphore::Shared& NamedSemaphore::shared() const { return *static_cast<Shared*>(mapping_.data()); }

bool NamedSemaphore::wait(std::chrono::milliseconds timeout)
{
    Shared& s = shared();
    std::atomic_ref<Word> count(s.count);
    std::atomic_ref<Word> sleepers(s.sleepers);
    if (tryTake(count))
        return true;
    const timespec deadline = deadlineAfter(timeout);
    for (;;) {
        // Counted as a sleeper before the kernel looks at the count: a release either
        // sees the sleeper and wakes it, or made the count non-zero so it never sleeps.
        sleepers.fetch_add(1);
        const int error = sleepWhileZero(&s.count, deadline);
        sleepers.fetch_sub(1);
        if (tryTake(count))
            return true;
        if (error == ETIMEDOUT) {
            setLastError(WAIT_TIMEOUT);
            return false;
        }
        if (error != 0 && error != EAGAIN && error != EINTR) {
            setLastError(errorFromErrno(error));
            return false;
        }
    }
}

bool NamedSemaphore::release(long units, long* previous)
{
    if (units <= 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Shared& s = shared();
    std::atomic_ref<Word> count(s.count);
    Word before = count.load();
    do {
        if (units > static_cast<long>(s.maximum) - static_cast<long>(before)) {
            setLastError(ERROR_TOO_MANY_POSTS);
            return false;
        }
    } while (!count.compare_exchange_weak(before, before + static_cast<Word>(units)));
    if (previous)
        *previous = static_cast<long>(before);
    if (std::atomic_ref<Word>(s.sleepers).load() > 0)
        wake(&s.count, units);
    return true;
}

} // namespace prn
