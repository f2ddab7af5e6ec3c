#pragma once

#include <functional>

namespace vltest {

// Spins the GUI thread's event loop until the predicate holds or WAIT_LIMIT passed
// (TestWait.h); true when it held.
bool waitUntil(const std::function<bool()>& ready);
// Handles what is posted now and what that posts in turn, for a short while.
void drainEvents();

} // namespace vltest
