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
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int error = pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (error != 0)
        throwError(error, "mutex init");
}

ErrorCheckMutex::~ErrorCheckMutex() { pthread_mutex_destroy(&mutex_); }

void ErrorCheckMutex::lock()
{
    if (int error = pthread_mutex_lock(&mutex_); error != 0)
        throwError(error, "mutex lock");
}

bool ErrorCheckMutex::try_lock()
{
    int error = pthread_mutex_trylock(&mutex_);
    if (error == EBUSY)
        return false;
    if (error != 0)
        throwError(error, "mutex try_lock");
    return true;
}

void ErrorCheckMutex::unlock() { pthread_mutex_unlock(&mutex_); }
