#pragma once

#include "EmfDC.h"

#include <optional>
#include <string>

namespace rnd {

// Bitmaps into the page metafile. For now it builds the bitmap info of a surface, which
// pattern brushes need too.
class BitBlitter {
public:
    // BITMAPINFOHEADER and colour table of `surface`, its colours from `xlate`; nothing when
    // the colours cannot be had.
    static std::optional<std::string> prepareBmpInf(const SURFOBJ& surface, XLATEOBJ* xlate);
};

} // namespace rnd
