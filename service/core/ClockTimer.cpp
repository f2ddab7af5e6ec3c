/*
 * Waits for a due time on the service clock and then runs a handler on the io_context. start fixes
 * the due time and posts arm; arm starts an asio wait, and onWait either arms again or calls the
 * handler. The posted work and the pending wait hold shared pointers, so the timer outlives a
 * caller that drops its own, and it must be owned by a shared_ptr.
 */
#include "service/core/ClockTimer.h"

#include "service/core/Clock.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace svc {

std::shared_ptr<ClockTimer> ClockTimer::start(boost::asio::io_context& io, std::chrono::steady_clock::duration delay,
                                              std::function<void()> onExpiry)
{
    auto timer = std::make_shared<ClockTimer>(io, std::move(onExpiry));
    // Taken before posting, so time spent in the queue counts as part of the delay.
    const auto due = Clock::steadyNow() + delay;
    // The asio timer belongs to the pool's thread: every operation on it is posted there.
    boost::asio::post(io, [timer, due] { timer->arm(due); });
    return timer;
}

ClockTimer::ClockTimer(boost::asio::io_context& io, std::function<void()> onExpiry)
    : io_(io), timer_(io), onExpiry_(std::move(onExpiry))
{
}

void ClockTimer::cancel()
{
    // The flag takes effect at once, even before arm has run; repeated calls post nothing more.
    if (cancelled_.exchange(true))
        return;
    boost::asio::post(io_, [self = shared_from_this()] { self->timer_.cancel(); });
}

void ClockTimer::arm(std::chrono::steady_clock::time_point due)
{
    if (cancelled_)
        return;
    auto wait = due - Clock::steadyNow();
    if (Clock::offsetWasSet())
        wait = std::min<std::chrono::steady_clock::duration>(wait, Timer::WAIT_STEP_WHEN_ADVANCED);
    timer_.expires_after(std::max<std::chrono::steady_clock::duration>(wait, std::chrono::steady_clock::duration::zero()));
    timer_.async_wait([self = shared_from_this(), due](const boost::system::error_code& ec) { self->onWait(due, ec); });
}

void ClockTimer::onWait(std::chrono::steady_clock::time_point due, const boost::system::error_code& ec)
{
    // A wait that had already finished when the cancel arrived reports no error, so the flag is
    // tested as well.
    if (ec == boost::asio::error::operation_aborted || cancelled_)
        return;
    // A step shortened for a moved clock ends before the due time; the same due time is kept, so
    // steps do not add drift.
    if (Clock::steadyNow() < due) {
        arm(due);
        return;
    }
    if (!cancelled_)
        onExpiry_();
}

} // namespace svc
