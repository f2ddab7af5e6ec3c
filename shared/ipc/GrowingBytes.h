#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace Ipc {

// Bytes received into memory that grows as they arrive. It grows with realloc, which
// moves a large block by remapping its pages: neither copied nor touched anew, where a
// string would copy what it holds and zero what it adds at every step.
class GrowingBytes {
public:
    char* data() noexcept { return data_.get(); }
    const char* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }

    // Keeps the first min(size(), n) bytes; the bytes added are not set. Throws
    // std::bad_alloc.
    void resize(std::size_t n)
    {
        if (n > capacity_) {
            void* grown = std::realloc(data_.get(), n);
            if (!grown)
                throw std::bad_alloc();
            data_.release();
            data_.reset(static_cast<char*>(grown));
            capacity_ = n;
        }
        size_ = n;
    }
    // Gives the memory back.
    void release() noexcept
    {
        data_.reset();
        size_ = capacity_ = 0;
    }

private:
    struct Free {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace Ipc
