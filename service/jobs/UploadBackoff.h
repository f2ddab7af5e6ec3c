#pragma once

#include <cstdint>

namespace VLSvc {

// The back-off between listings of one mailing database, from its delay state (0 after a
// reset): n = delay + 1 (wrapping); n of 0 or 1 lists at once, otherwise the wait is 2n
// capped at 1800 s, and from 1800 on n itself. Counted from a reset the waits are none,
// 4, 10, 22, 46 ... 1534, 1800, 1801, 1802 ...
struct ListingBackoff {
    std::uint32_t delay;  // the new delay state
    std::uint32_t waitSecs;  // 0: list now
};

inline constexpr std::uint32_t UPLOAD_MAX_DOUBLED_DELAY = 1800;

constexpr ListingBackoff nextListingBackoff(std::uint32_t delay) noexcept
{
    const std::uint32_t n = delay + 1;
    if (n <= 1)
        return {n, 0};
    const std::uint32_t wait =
        n >= UPLOAD_MAX_DOUBLED_DELAY ? n : (n * 2 < UPLOAD_MAX_DOUBLED_DELAY ? n * 2 : UPLOAD_MAX_DOUBLED_DELAY);
    return {wait, wait};
}

} // namespace VLSvc
