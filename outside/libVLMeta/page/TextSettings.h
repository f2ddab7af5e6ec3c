#pragma once

#include <cstdint>

namespace vlmeta {

// The word-separation settings of a document preset, as the text pipeline reads them.
// Filled from Cfg::ExtractPreset by the caller; kept apart so that the pipeline needs
// nothing of the configuration library.
struct TextSettings {
    int32_t spaceAdjustPerc = 0;          // widens (+) or narrows (-) the space width
    bool noSpacesInFrags = false;         // true: no spaces are looked for inside a fragment
    bool trimFrags = false;               // drop fragments of only spaces, trim the others
    bool separateFrags = false;           // always a space between fragments of a segment
    bool detectShadows = false;           // drop repeated fragments drawn slightly offset
    double maxSpacesBetweenFragments = 4; // a wider gap (in space widths) splits a line
    double maxLineDistance = 1.5;         // em; used by block building
};

// Width of a space for a font of `em`: 0.28 em, widened or narrowed by the setting, but
// never below 0.05 em.
double spaceWidth(double em, int32_t spaceAdjustPerc);

} // namespace vlmeta
