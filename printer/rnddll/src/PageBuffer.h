#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rnd {

// The bytes of the page being written. It grows geometrically and keeps its memory from page
// to page; room it hands out is not initialised, since each record writer fills every byte of
// its record (or clears it first).
class PageBuffer {
public:
    explicit PageBuffer(std::size_t capacity) { reserve(capacity); }

    std::uint8_t* data() noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept { size_ = 0; }

    // Appends `n` bytes of unspecified content and gives their position.
    std::uint8_t* extend(std::size_t n)
    {
        if (n > capacity_ - size_)
            grow(n);
        std::uint8_t* at = bytes_.get() + size_;
        size_ += n;
        return at;
    }

private:
    void reserve(std::size_t capacity);
    // Room for `n` more bytes, and as many again as there are.
    void grow(std::size_t n);

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace rnd
