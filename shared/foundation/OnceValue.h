#pragma once

#include <mutex>
#include <utility>

// A value computed on first use and kept for the life of its owner. Concurrent first
// callers wait for the one that computes it; a fill that throws leaves the value
// uncomputed, so the next caller tries again.
template <typename T>
class OnceValue {
public:
    template <typename Fill>
    const T& get(Fill&& fill) const
    {
        std::call_once(once_, [&] { value_ = std::forward<Fill>(fill)(); });
        return value_;
    }

private:
    mutable std::once_flag once_;
    mutable T value_{};
};
