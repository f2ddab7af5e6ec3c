#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Ipc {
class SvcProxy;
}

// Destroys the proxies that the connection set lets go, on a thread of its own. A
// proxy's destructor joins its I/O thread, and that thread waits for a host-name lookup
// in progress, which nothing can cut short: the callers (the GUI thread among them) must
// not wait for it. The thread starts with the first proxy handed over; the destructor
// destroys what is left and joins it.
class ProxyRetirement {
public:
    using ProxyPtr = std::unique_ptr<Ipc::SvcProxy>;

    ProxyRetirement() = default;
    ~ProxyRetirement();
    ProxyRetirement(const ProxyRetirement&) = delete;
    ProxyRetirement& operator=(const ProxyRetirement&) = delete;

    // Any thread. The proxies should be disconnected already.
    void retire(std::vector<ProxyPtr> proxies);
    // Waits until every proxy handed over so far is destroyed; false when the bound
    // passed first.
    bool waitIdle(std::chrono::milliseconds bound);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<ProxyPtr> queue_;
    // A proxy taken off the queue is being destroyed.
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
