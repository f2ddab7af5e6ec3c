#pragma once

#include "ShmMapping.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace prn {

// A counting semaphore that other processes find by name: the count (a futex word that
// waiters sleep on, timed on the monotonic clock), the number of sleepers and the
// maximum, all in one shared-memory object (mode 0600). Names map as `posixObjectName` says. The object
// outlives every handle; `remove` takes its name away.
class NamedSemaphore {
public:
    // Makes a new semaphore; fails (ERROR_ALREADY_EXISTS) when the name is taken, and
    // (ERROR_INVALID_PARAMETER) for a maximum outside 1..INT_MAX or an initial count
    // outside 0..maximum.
    static std::optional<NamedSemaphore> create(std::u16string_view name, long initial, long maximum);
    // Opens an existing one (ERROR_FILE_NOT_FOUND when there is none).
    static std::optional<NamedSemaphore> open(std::u16string_view name);
    static bool remove(std::u16string_view name) noexcept;

    // Takes one unit, waiting at most `timeout`. False (WAIT_TIMEOUT) when none came.
    bool wait(std::chrono::milliseconds timeout);
    // Adds `units`; the count before goes to `previous`. Past the maximum nothing changes
    // and the result is false (ERROR_TOO_MANY_POSTS).
    bool release(long units, long* previous = nullptr);

    // Hands the object to the user the semaphore is meant for (a root creator).
    bool giveTo(uid_t uid, gid_t gid) noexcept { return mapping_.giveTo(uid, gid); }
    uid_t owner() const noexcept { return mapping_.owner(); }

private:
    struct Shared;
    explicit NamedSemaphore(ShmMapping mapping) : mapping_(std::move(mapping)) {}
    Shared& shared() const;

    ShmMapping mapping_;
};

} // namespace prn
