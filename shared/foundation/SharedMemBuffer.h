#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// A byte array shared by several owners, with its byte count. Copies share the bytes;
// nothing in the container or codec changes bytes in place once a buffer has been
// handed on, so sharing is safe across threads that only read.
//
// An empty buffer has no bytes and count 0. The count may be smaller than the array
// (the page encoder keeps its whole worst-case allocation and counts only what zlib
// wrote).
class SharedMemBuffer {
public:
    SharedMemBuffer() = default;
    SharedMemBuffer(std::shared_ptr<unsigned char[]> bytes, std::uint64_t size) : bytes_(std::move(bytes)), size_(size) {}

    // A new uninitialised array of `size` bytes (none for 0).
    static SharedMemBuffer allocate(std::uint64_t size)
    {
        if (size == 0)
            return {};
        return {std::shared_ptr<unsigned char[]>(new unsigned char[size]), size};
    }

    // A new array holding a copy of the bytes.
    static SharedMemBuffer copyOf(const void* data, std::size_t size);

    const unsigned char* data() const { return bytes_.get(); }
    unsigned char* data() { return bytes_.get(); }
    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Only the count changes; the bytes stay shared.
    void setSize(std::uint64_t size) { size_ = size; }

    const std::shared_ptr<unsigned char[]>& shared() const { return bytes_; }

private:
    std::shared_ptr<unsigned char[]> bytes_;
    std::uint64_t size_ = 0;
};

inline SharedMemBuffer SharedMemBuffer::copyOf(const void* data, std::size_t size)
{
    SharedMemBuffer buffer = allocate(size);
    if (size > 0)
        std::memcpy(buffer.data(), data, size);
    return buffer;
}
