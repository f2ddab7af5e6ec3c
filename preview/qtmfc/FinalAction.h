#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace qtmfc {

// Runs its action exactly once: when fired or when destroyed, whichever comes first.
// An exception of the action is dropped: the guard runs on paths that are already
// unwinding or ending, where nobody could handle it.
class FinalAction {
public:
    explicit FinalAction(std::function<void()> action) : action_(std::move(action)) {}
    FinalAction(const FinalAction&) = delete;
    FinalAction& operator=(const FinalAction&) = delete;
    ~FinalAction() { fire(); }

    void fire() noexcept
    {
        if (fired_.exchange(true))
            return;
        try {
            if (action_)
                action_();
        } catch (...) {
        }
        action_ = nullptr;
    }

private:
    std::function<void()> action_;
    std::atomic<bool> fired_{false};
};

} // namespace qtmfc
