#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace capture {

// The text logged when a wait's safety bound passed.
inline constexpr const char* NO_ANSWER_IN_TIME = "No answer within the transport's timeouts";

// The safety bound of the exports' waits: the transport ends every command with its
// reply or a failure within its connect, ping and transfer timeouts, and one wait
// covers at most a few commands in a row; four times the longest such span.
std::chrono::seconds waitBound();

// Waits on cv (with lock held) until ready() holds or waitBound() passed; false when
// the bound passed first.
template <class Ready>
bool waitWithWatchdog(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready)
{
    return cv.wait_for(lock, waitBound(), ready);
}

} // namespace capture
