/*
 * Enlarges the page's byte storage, at least doubling the used size in `grow` so that repeated
 * appends seldom copy.
 */
#include "PageBuffer.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace rnd {

void PageBuffer::grow(std::size_t n)
{
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    // Rearranged so the test itself cannot wrap; 100 bytes used and `n` = 20 reserve 220.
    if (size_ > (most - n) / 2)
        throw std::length_error("the page buffer cannot grow that far");
    reserve(2 * size_ + n);
}

void PageBuffer::reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return;
    // Allocated before any member changes, so a failed allocation leaves the old contents intact.
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_)
        std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
}

} // namespace rnd
