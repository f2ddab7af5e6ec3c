#pragma once

#include "platform/event/GlobalEvent.h"

#include <functional>
#include <string>
#include <thread>

namespace platform {

// A thread that waits for a GlobalEvent: it looks once at its start, then whenever
// something changes in the events folder (inotify), and runs onSet once, on its own
// thread, when it finds the event set. A missing folder or a failing inotify end the
// thread after one call of onProblem; the program runs on without the event. The
// destructor stops and joins the thread.
class GlobalEventWatcher {
public:
    GlobalEventWatcher(GlobalEvent event, std::function<void()> onSet, std::function<void(const std::string&)> onProblem);
    ~GlobalEventWatcher();
    GlobalEventWatcher(const GlobalEventWatcher&) = delete;
    GlobalEventWatcher& operator=(const GlobalEventWatcher&) = delete;

private:
    void run();

    GlobalEvent event_;
    std::function<void()> onSet_;
    std::function<void(const std::string&)> onProblem_;
    int stopFd_ = -1;
    std::thread thread_;
};

} // namespace platform
