#pragma once

#include <cstdint>

#include "platform/emf/LogFont.h"

namespace emf {

// Turns the glyph indices of ETO_GLYPH_INDEX text back into characters. The glyph
// indices belong to the font the text was drawn with, so the mapping needs that font's
// character map (embedded in the page or found on this system).
class GlyphMap {
public:
    virtual ~GlyphMap() = default;
    // The character drawn by `glyph` of `font`; U+FFFD when it cannot be known.
    virtual char32_t character(const LogFont& font, uint16_t glyph) = 0;
};

} // namespace emf
