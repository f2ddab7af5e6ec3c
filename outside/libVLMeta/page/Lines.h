#pragma once

#include <string>
#include <vector>

#include "outside/libVLMeta/page/Fragments.h"

namespace vlmeta {

// Written between the segments of a line when they are joined into one text.
constexpr char32_t SPACE_REPL = 0x0B;

// Characters of a line between two gaps too wide to be a space.
struct Segment {
    std::vector<PlacedChar> chars;
    double em = 0;  // largest em of its fragments

    double start() const { return chars.empty() ? 0 : chars.front().start; }
    double end() const { return chars.empty() ? 0 : chars.back().end; }
    std::u32string text() const;
};

struct Line {
    std::vector<Segment> segments;
    double baseline = 0;  // `across` of the topmost fragment of the line
    double angle = 0;

    // The segments joined by SPACE_REPL.
    std::u32string text() const;
};

// Lines of a page from its fragments. Fragments of the same direction (to 1 degree) whose
// baselines lie at most half the smaller em apart form a line, ordered along the
// baseline. Between neighbours with a gap g and the space width s of the smaller em:
// g > maxSpacesBetweenFragments x s starts a new segment; otherwise separateFrags puts
// one space; otherwise a gap of at least half a space is a space, a smaller one joins
// the fragments. Lines come top to bottom per direction.
std::vector<Line> buildLines(std::vector<Fragment> fragments, const TextSettings& settings);

} // namespace vlmeta
