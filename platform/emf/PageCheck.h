#pragma once

#include <cstdint>

#include "platform/emf/ByteView.h"

namespace emf {

// The check that ends a compressed page: byte i of the rebuilt stream is XORed into byte
// (i mod 4) of the word (so the word is the XOR of the stream's little-endian 32-bit
// words, the last one padded with zeros) and the bytes are counted (modulo 2^32).
class PageCheck {
public:
    void feed(ByteView bytes);
    void feedZeros(uint64_t count);

    uint32_t word() const noexcept { return word_; }
    uint32_t count() const noexcept { return static_cast<uint32_t>(count_); }

private:
    uint32_t word_ = 0;
    uint64_t count_ = 0;
};

} // namespace emf
