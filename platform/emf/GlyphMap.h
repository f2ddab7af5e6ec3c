#pragma once

#include <cstdint>
#include <memory>

#include "platform/emf/LogFont.h"

namespace emf {

// How far the glyphs of one face advance the pen on their own, in em of the face.
// Proportional faces differ widely ("m" against "i"), so telling a wide glyph from a
// glyph with a space hidden in its advance needs them.
class GlyphAdvances {
public:
    virtual ~GlyphAdvances() = default;
    // The advance of the glyph of `ch`; 0 when the face does not map the character.
    virtual double advanceEm(char32_t ch) const = 0;
    // The face's average character width (what a font's width asks for), 0 when unknown.
    virtual double averageWidthEm() const = 0;
    // The face's cell height (ascent plus descent, what a positive font height asks for).
    virtual double cellHeightEm() const = 0;
};

// Turns the glyph indices of ETO_GLYPH_INDEX text back into characters. The glyph
// indices belong to the font the text was drawn with, so the mapping needs that font's
// character map (embedded in the page or found on this system).
class GlyphMap {
public:
    virtual ~GlyphMap() = default;
    // The character drawn by `glyph` of `font`; U+FFFD when it cannot be known.
    virtual char32_t character(const LogFont& font, uint16_t glyph) = 0;
    // The advances of the face of `font`, or null when they cannot be known.
    virtual std::shared_ptr<const GlyphAdvances> advances(const LogFont&) { return nullptr; }
};

} // namespace emf
