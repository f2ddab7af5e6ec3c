#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emfgen {

// The font a text record is drawn in, as its font record asked for it.
struct FontChoice {
    std::string face = "DejaVu Sans";
    // Logical units: negative the em height, positive the cell height (ascent plus
    // descent), 0 the default of 12 points.
    std::int32_t height = -40;
    // The average character width; 0 keeps the font's proportions.
    std::int32_t width = 0;
    std::int32_t weight = 400;
    bool italic = false;
};

// The advance of each character in the font that fontconfig matches to the choice, in
// the logical units of its height, rounded as a printer driver's integer advances are.
// unitsPerPoint12 is the em height of the 12-point default. Characters are UTF-16 code
// units; the second unit of a pair advances 0. With glyphIndices the units are glyph
// indices of that font. Throws GenError when no font file can be found or read.
std::vector<std::uint32_t> glyphAdvances(const FontChoice& font, const std::u16string& units, bool glyphIndices,
                                         double unitsPerPoint12);

} // namespace emfgen
