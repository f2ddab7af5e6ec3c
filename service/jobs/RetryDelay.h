#pragma once

#include <cstdint>

namespace VLSvc {

// The ceiling of the doubling part of the configuration push's back-off, in seconds.
inline constexpr std::uint32_t CFG_PUSH_MAX_DOUBLED_DELAY = 1800;

// The back-off after one more request that no operator site answered, from the delay
// before it (0 at start and after a success): n = delay + 1, then 2n capped at 1800, and
// from 1800 on one second more per failure: 2, 6, 14, 30, ... 1022, 1800, 1801, 1802 ...
constexpr std::uint32_t nextCfgPushDelay(std::uint32_t delay) noexcept
{
    const std::uint64_t n = std::uint64_t(delay) + 1;
    if (n >= CFG_PUSH_MAX_DOUBLED_DELAY)
        return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
    return static_cast<std::uint32_t>(n * 2 < CFG_PUSH_MAX_DOUBLED_DELAY ? n * 2 : CFG_PUSH_MAX_DOUBLED_DELAY);
}

} // namespace VLSvc
