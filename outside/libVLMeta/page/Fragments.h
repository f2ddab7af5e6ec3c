#pragma once

#include <string>
#include <vector>

#include "outside/libVLMeta/page/TextSettings.h"
#include "platform/emf/TextCollector.h"

namespace vlmeta {

// A character of page text with where it is drawn: `start` and `end` along the baseline
// of its line, `centre` on the page (0.01 mm). Spaces that the pipeline inserts have no
// place of their own (`inserted`).
struct PlacedChar {
    char32_t ch = 0;
    double start = 0, end = 0;
    emf::PointD centre;
    bool inserted = false;
    double glyphAdvance = 0;  // the glyph's own advance in its face; 0 unknown
};

// One text run ready for line building: its characters measured along its own baseline.
// `along` and `across` are page coordinates turned so that the baseline runs along x:
// along = position on the baseline, across = distance of the baseline from the page's
// turned origin (downwards positive for unturned text).
struct Fragment {
    std::vector<PlacedChar> chars;
    double baseline = 0;  // `across` of the baseline
    double em = 0;
    double angle = 0;     // degrees

    double start() const { return chars.empty() ? 0 : chars.front().start; }
    double end() const { return chars.empty() ? 0 : chars.back().end; }
    std::u32string text() const;
};

// Position of a page point along a baseline turned by `angle` degrees, and across it.
emf::PointD turned(emf::PointD page, double angle);

// The fragments of a page's runs, in run order: trimmed and without pure-space runs when
// `trimFrags`, without shadows when `detectShadows` (a fragment with the text of an
// earlier one, offset by at most 0.2 em both ways), and with spaces inserted where a
// character's advance beyond its glyph's own advance exceeds the fragment's median of that
// by more than half a space width, unless `noSpacesInFrags`. Where a glyph's own advance is
// unknown, the fragment's advances are compared as they are drawn, and a space is hidden
// where one exceeds their median by more than 0.8 space widths.
std::vector<Fragment> makeFragments(const std::vector<emf::TextRun>& runs, const TextSettings& settings);

} // namespace vlmeta
