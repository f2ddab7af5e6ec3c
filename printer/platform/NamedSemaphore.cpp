#include "NamedSemaphore.h"

#include "LastError.h"
#include "ObjectName.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <thread>

namespace prn {

struct NamedSemaphore::Shared {
    std::atomic<std::uint32_t> ready;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    long count;
    long maximum;
};

namespace {

constexpr std::uint32_t READY_MAGIC = 0x564C5301; // "VLS" + layout version
// How long an opener gives a creator that is still setting the object up.
constexpr auto READY_WAIT = std::chrono::seconds(1);

// Locks the shared mutex; a holder that died leaves a consistent count behind, because
// every change of it is one store, so the lock is simply taken over.
bool lockShared(pthread_mutex_t& mutex)
{
    int rc = pthread_mutex_lock(&mutex);
    if (rc == EOWNERDEAD)
        rc = pthread_mutex_consistent(&mutex);
    if (rc != 0) {
        setLastError(errorFromErrno(rc));
        return false;
    }
    return true;
}

class SharedLock {
public:
    explicit SharedLock(pthread_mutex_t& mutex) : mutex_(mutex), locked_(lockShared(mutex)) {}
    ~SharedLock()
    {
        if (locked_)
            pthread_mutex_unlock(&mutex_);
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    explicit operator bool() const { return locked_; }

private:
    pthread_mutex_t& mutex_;
    bool locked_;
};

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

} // namespace

std::optional<NamedSemaphore> NamedSemaphore::create(std::u16string_view name, long initial, long maximum)
{
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        setLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    ShmMapping mapping = ShmMapping::createExclusive(posixObjectName(name), sizeof(Shared));
    if (!mapping)
        return std::nullopt;
    auto* shared = new (mapping.data()) Shared{};
    pthread_mutexattr_t mutexAttr;
    pthread_mutexattr_init(&mutexAttr);
    pthread_mutexattr_setpshared(&mutexAttr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutexAttr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->mutex, &mutexAttr);
    pthread_mutexattr_destroy(&mutexAttr);
    pthread_condattr_t condAttr;
    pthread_condattr_init(&condAttr);
    pthread_condattr_setpshared(&condAttr, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&condAttr, CLOCK_MONOTONIC);
    pthread_cond_init(&shared->changed, &condAttr);
    pthread_condattr_destroy(&condAttr);
    shared->count = initial;
    shared->maximum = maximum;
    shared->ready.store(READY_MAGIC, std::memory_order_release);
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
    while (shared->ready.load(std::memory_order_acquire) != READY_MAGIC) {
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
    SharedLock lock(s.mutex);
    if (!lock)
        return false;
    const timespec deadline = deadlineAfter(timeout);
    while (s.count == 0) {
        int rc = pthread_cond_timedwait(&s.changed, &s.mutex, &deadline);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&s.mutex);
        } else if (rc == ETIMEDOUT) {
            setLastError(WAIT_TIMEOUT);
            return false;
        } else if (rc != 0) {
            setLastError(errorFromErrno(rc));
            return false;
        }
    }
    --s.count;
    return true;
}

bool NamedSemaphore::release(long units, long* previous)
{
    if (units <= 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Shared& s = shared();
    SharedLock lock(s.mutex);
    if (!lock)
        return false;
    if (units > s.maximum - s.count) {
        setLastError(ERROR_TOO_MANY_POSTS);
        return false;
    }
    if (previous)
        *previous = s.count;
    s.count += units;
    pthread_cond_broadcast(&s.changed);
    return true;
}

} // namespace prn
