#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/emf/ByteView.h"

namespace vlprn {

// A rectangle of a device-independent bitmap, in pixels; y counts in stored row order
// from the first stored row (the bottom row of a bottom-up bitmap), as a record's source
// rectangle does.
struct SourceRect {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
};

struct ScaledDib {
    std::vector<uint8_t> bits;  // bottom-up rows, each padded to 4 bytes
    uint16_t bitCount = 0;      // 16 (as the source's encoding) or 24
};

// Shrinks the source rectangle of a bitmap to width x height pixels by averaging the
// source pixels that fall in each target pixel's area. Takes BI_RGB bitmaps of 16, 24
// and 32 bits and BI_BITFIELDS ones of 16 and 32 bits (masks at offset 40 of the bitmap
// info); 32 bits come out as 24, 16 bits keep their encoding. Returns nothing for any
// other format, a rectangle outside the bitmap, or bits shorter than the bitmap needs.
std::optional<ScaledDib> scaleDib(emf::ByteView bitmapInfo, emf::ByteView bits, SourceRect source, int32_t width,
                                  int32_t height);

// Bytes of one row of `width` pixels of `bitCount` bits, padded to 4.
uint64_t dibStride(int64_t width, uint32_t bitCount);

} // namespace vlprn
