#include "platform/emf/PageCheck.h"

namespace emf {

void PageCheck::feed(ByteView bytes)
{
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    // Bring the position to a word boundary, then XOR whole words.
    while (n > 0 && count_ % 4 != 0) {
        word_ ^= static_cast<uint32_t>(*p++) << (8 * (count_ % 4));
        ++count_;
        --n;
    }
    uint32_t acc = 0;
    while (n >= 4) {
        acc ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        n -= 4;
        count_ += 4;
    }
    word_ ^= acc;
    while (n > 0) {
        word_ ^= static_cast<uint32_t>(*p++) << (8 * (count_ % 4));
        ++count_;
        --n;
    }
}

void PageCheck::feedZeros(uint64_t count)
{
    count_ += count;  // zeros leave the word alone
}

} // namespace emf
