#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace svc {

// A one-shot wait on the service clock that runs its handler on an io_context (the
// service's worker pool). Once a test has moved the clock, the real waits are cut into
// steps of Timer::WAIT_STEP_WHEN_ADVANCED so the handler follows the moved clock.
// Cancelling is safe from any thread: a cancelled timer never runs its handler.
class ClockTimer : public std::enable_shared_from_this<ClockTimer> {
public:
    static std::shared_ptr<ClockTimer> start(boost::asio::io_context& io, std::chrono::steady_clock::duration delay,
                                             std::function<void()> onExpiry);

    ClockTimer(boost::asio::io_context& io, std::function<void()> onExpiry);
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void cancel();
    bool cancelled() const noexcept { return cancelled_.load(); }

private:
    void arm(std::chrono::steady_clock::time_point due);
    void onWait(std::chrono::steady_clock::time_point due, const boost::system::error_code& ec);

    boost::asio::io_context& io_;
    boost::asio::steady_timer timer_;
    std::function<void()> onExpiry_;
    std::atomic<bool> cancelled_{false};
};

} // namespace svc
