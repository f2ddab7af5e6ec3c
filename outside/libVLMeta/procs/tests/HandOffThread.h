#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace procstest {

// A thread of its own that runs what is posted to it in order, as a desktop program's
// GUI thread runs the replies its dispatcher hands over. Drains and joins on
// destruction.
class HandOffThread {
public:
    HandOffThread();
    ~HandOffThread();
    HandOffThread(const HandOffThread&) = delete;
    HandOffThread& operator=(const HandOffThread&) = delete;

    void post(std::function<void()> work);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace procstest
