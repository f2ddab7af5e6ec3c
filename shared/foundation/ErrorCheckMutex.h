#pragma once

#include <pthread.h>

#include <atomic>
#include <system_error>

// A non-recursive mutex that reports a second lock by the thread that already holds
// it as std::system_error (std::errc::resource_deadlock_would_occur) instead of
// deadlocking, which std::mutex leaves undefined. Satisfies Lockable, so
// std::unique_lock works with it.
//
// Underneath is glibc's adaptive mutex, which spins briefly before it sleeps: the log
// holds its mutex for one short write, and a waiter that sleeps at once costs two
// system calls per line.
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
    // The holder's pthread_self(), 0 when free. Only the holder writes its own id, so
    // a thread that reads its own id here is the holder.
    std::atomic<pthread_t> owner_{0};
};
