#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/emf/EmfError.h"

namespace emf {

// A read-only window on little-endian bytes that someone else owns. Every read names an
// offset inside the window and throws EmfError when the value would reach past its end,
// so that no size or offset taken from a page can lead a read outside the page.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteView(const std::string& bytes)
        : data_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size())
    {
    }

    const uint8_t* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // True when [offset, offset + length) lies inside the window (overflow-safe).
    bool holds(size_t offset, size_t length) const noexcept
    {
        return offset <= size_ && length <= size_ - offset;
    }

    ByteView sub(size_t offset, size_t length) const
    {
        require(offset, length);
        return ByteView(data_ + offset, length);
    }
    ByteView from(size_t offset) const
    {
        require(offset, 0);
        return ByteView(data_ + offset, size_ - offset);
    }

    uint8_t u8(size_t offset) const
    {
        require(offset, 1);
        return data_[offset];
    }
    uint16_t u16(size_t offset) const
    {
        require(offset, 2);
        return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    uint32_t u32(size_t offset) const
    {
        require(offset, 4);
        return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
               static_cast<uint32_t>(data_[offset + 2]) << 16 | static_cast<uint32_t>(data_[offset + 3]) << 24;
    }
    int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    float f32(size_t offset) const
    {
        const uint32_t bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    // Every field of a page is read through here: the check stays inline, the report
    // of a failed one does not.
    void require(size_t offset, size_t length) const
    {
        if (!holds(offset, length)) [[unlikely]]
            outside(offset, length);
    }
    [[noreturn, gnu::noinline, gnu::cold]] void outside(size_t offset, size_t length) const
    {
        throw EmfError("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                       " is outside a block of " + std::to_string(size_) + " bytes");
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Little-endian writers for the records we build ourselves.
inline void putU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
inline void putU32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The same writers into bytes that are already there (a record sized beforehand); each
// gives the position after the value.
inline uint8_t* putU16(uint8_t* at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>(v >> 8);
    return at + 2;
}
inline uint8_t* putU32(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    at[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
    at[3] = static_cast<uint8_t>(v >> 24);
    return at + 4;
}

} // namespace emf
