#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace Ipc {

// Whole seconds since the epoch. The transport reads its time-of-day rules (the
// ping after a silent minute, the idle sweep) through one of these so tests can
// move time forward without waiting.
using SecondsClock = std::function<std::int64_t()>;

inline std::int64_t systemSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace Ipc
