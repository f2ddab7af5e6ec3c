/*
 * Pairs a pthread mutex with a record of its holder, because the adaptive type does not detect a
 * second lock by the same thread. Both lock functions compare the record with the caller before
 * they touch the mutex, and set it once they hold it.
 */
#include "shared/foundation/ErrorCheckMutex.h"

#include <cerrno>

namespace {
[[noreturn]] void throwError(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}
} // namespace

ErrorCheckMutex::ErrorCheckMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    int error = pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (error != 0)
        throwError(error, "mutex init");
}

ErrorCheckMutex::~ErrorCheckMutex() { pthread_mutex_destroy(&mutex_); }

void ErrorCheckMutex::lock()
{
    const pthread_t self = pthread_self();
    // Relaxed order is enough, since a thread always sees its own last store.
    if (pthread_equal(owner_.load(std::memory_order_relaxed), self))
        throwError(EDEADLK, "mutex lock");
    if (int error = pthread_mutex_lock(&mutex_); error != 0)
        throwError(error, "mutex lock");
    owner_.store(self, std::memory_order_relaxed);
}

bool ErrorCheckMutex::try_lock()
{
    const pthread_t self = pthread_self();
    if (pthread_equal(owner_.load(std::memory_order_relaxed), self))
        return false;
    int error = pthread_mutex_trylock(&mutex_);
    if (error == EBUSY)
        return false;
    if (error != 0)
        throwError(error, "mutex try_lock");
    owner_.store(self, std::memory_order_relaxed);
    return true;
}

void ErrorCheckMutex::unlock()
{
    // Cleared before the release; afterwards, this store could erase the id of the next holder.
    owner_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}
