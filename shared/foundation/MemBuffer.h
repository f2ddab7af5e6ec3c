#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

// An owned byte buffer: the sole owner of a heap array and the count of its valid
// bytes. The array may be longer than size() (shrinking never reallocates); bytes past
// size() are never read. Growth is exact and compares with size(), not with the array's
// length, so growing after a shrink reallocates and keeps only the shrunk bytes.
//
// The tag only makes distinct types: 0 for general data, 1 for RSA results.
template <int Tag, typename Holder = std::unique_ptr<unsigned char[]>>
class MemBuffer {
public:
    MemBuffer() = default;
    MemBuffer(MemBuffer&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) { other.size_ = 0; }
    MemBuffer& operator=(MemBuffer&& other) noexcept
    {
        if (this != &other) {
            data_ = std::move(other.data_);
            size_ = other.size_;
            other.size_ = 0;
        }
        return *this;
    }
    MemBuffer(const MemBuffer&) = delete;
    MemBuffer& operator=(const MemBuffer&) = delete;

    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    std::uint64_t size() const { return size_; }

    // Keeps the first min(size(), n) bytes.
    void resize(std::uint64_t n) { grow(n, true); }
    // As resize(), but the contents are undefined after a growth.
    void resizeNoCopy(std::uint64_t n) { grow(n, false); }

private:
    void grow(std::uint64_t n, bool keep)
    {
        if ((!data_ && n > 0) || n > size_) {
            Holder fresh(new unsigned char[n]);
            if (keep && data_ && size_ > 0)
                std::memcpy(fresh.get(), data_.get(), size_);
            data_ = std::move(fresh);
        }
        size_ = n;
    }

    Holder data_;
    std::uint64_t size_ = 0;
};
