#pragma once

#include <mutex>
#include <unordered_set>

namespace rnd {

// The records of one kind that are alive, so that a handle the engine passes back is taken
// for a record only when the driver made it and has not freed it yet.
template <class T>
class LiveSet {
public:
    void add(const T* record)
    {
        std::lock_guard lock(mutex_);
        live_.insert(record);
    }
    void remove(const T* record)
    {
        std::lock_guard lock(mutex_);
        live_.erase(record);
    }
    bool contains(const void* handle) const
    {
        std::lock_guard lock(mutex_);
        return live_.count(static_cast<const T*>(handle)) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<const T*> live_;
};

} // namespace rnd
