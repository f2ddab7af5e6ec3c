#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/fonts/Sfnt.h"

namespace fonts {

// The character map of one face (cmap formats 4 and 12), read both ways: text drawn by
// glyph index is turned back into characters with it. A font file is only read here, never
// handed to a rasteriser.
class CharMap {
public:
    // Visits of code points while reading; a damaged table with overlapping ranges must
    // not turn into billions of steps. Real fonts need well below a tenth of this.
    static constexpr uint32_t MAX_VISITS = 1u << 22;

    // Throws FontError when the face has no cmap table or no Unicode subtable of format
    // 4 or 12, or the subtable is cut off.
    explicit CharMap(const Sfnt& face);

    // The glyph of a character, or nothing when the face does not map it.
    std::optional<uint16_t> glyph(char32_t ch) const;
    // The character a glyph stands for (the smallest code point mapped to it), or nothing.
    std::optional<char32_t> character(uint16_t glyph) const;

private:
    void add(char32_t ch, uint32_t glyph);
    void readFormat4(ByteView sub);
    void readFormat12(ByteView sub);

    std::unordered_map<char32_t, uint16_t> forward_;
    std::vector<char32_t> reverse_;  // by glyph; 0 = none
    uint32_t visits_ = 0;
};

} // namespace fonts
