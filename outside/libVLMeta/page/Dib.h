#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outside/libVLMeta/page/Canvas.h"
#include "platform/emf/ByteView.h"

namespace vlmeta {

// Bitmaps wider or taller than this are refused: a header from a page must not claim
// gigabytes of pixels.
constexpr int MAX_DIB_SIDE = 16384;

struct DibResult {
    std::optional<Image> image;
    bool bottomUp = false;
    std::string refusal;  // why there is no image
};

// Decodes the device-independent bitmap whose header and bits a record holds at the given
// offsets: BI_RGB of 1, 4, 8, 16, 24 and 32 bits with colour tables, BI_BITFIELDS of 16 and
// 32 bits, JPEG and PNG streams handed on encoded. RLE bitmaps, sizes past MAX_DIB_SIDE,
// colour tables or bits reaching past the record are refused with a reason.
// With `keepAlpha`, the fourth byte of 32-bit BI_RGB pixels is kept in Image::alpha.
DibResult decodeDib(emf::ByteView record, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                    bool keepAlpha = false);

} // namespace vlmeta
