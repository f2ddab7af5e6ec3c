#pragma once

#include <pthread.h>

#include <system_error>

// A non-recursive mutex that reports a second lock by the thread that already holds
// it as std::system_error (std::errc::resource_deadlock_would_occur) instead of
// deadlocking. std::mutex leaves that case undefined; the error-checking POSIX mutex
// detects it. Satisfies Lockable, so std::unique_lock works with it.
class ErrorCheckMutex {
public:
    ErrorCheckMutex();
    ~ErrorCheckMutex();
    ErrorCheckMutex(const ErrorCheckMutex&) = delete;
    ErrorCheckMutex& operator=(const ErrorCheckMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};
