#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fonts {

struct FontLocation {
    std::string path;
    uint32_t faceIndex = 0;  // inside a font collection
};

// Finds the installed font file of a family through fontconfig. Returns nothing when no
// installed face carries that family name: fontconfig would otherwise offer a stand-in
// whose glyph numbers mean other characters. `weight` is a LOGFONT weight (400 regular,
// 700 bold; 0 = regular).
std::optional<FontLocation> findFont(const std::string& familyUtf8, int weight = 400, bool italic = false);

} // namespace fonts
