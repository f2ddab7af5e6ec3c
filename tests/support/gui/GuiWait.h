#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace vltest {

// Spins the GUI thread's event loop until the predicate holds or WAIT_LIMIT passed
// (TestWait.h); true when it held.
bool waitUntil(const std::function<bool()>& ready);
// Runs act once on the next modal window shown (the check runs from the event loop,
// so it works inside the modal loop itself). Gives up after WAIT_LIMIT; the returned
// flag tells whether act ran.
std::shared_ptr<bool> whenModal(std::function<void(QWidget&)> act);
// The same for the first modal window that the predicate accepts (nested dialogs are
// told apart by their object names, say).
std::shared_ptr<bool> whenModal(std::function<bool(const QWidget&)> accept, std::function<void(QWidget&)> act);
// Handles what is posted now and what that posts in turn, for a short while.
void drainEvents();

} // namespace vltest
