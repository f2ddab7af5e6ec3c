/*
 * Picks the blocks of a laid-out page that belong to a zone and turns blocks into UTF-8 text that
 * remembers where its characters were drawn. zoneBlocks chooses by area or by nearest point, may
 * spread the choice to touching blocks, and then cuts the result to the area. ZoneText keeps one
 * place per character beside the text, tied to it by byte offset, so changes to the text must be
 * matched with cut() before width() is asked again.
 */
#include "outside/libVLMeta/page/ZoneText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "servicelib/cfg/ExtractZone.h"

namespace vlmeta {
namespace {

// Without a location, a block this far (0.01 mm) from the most probable point is still
// the zone's.
constexpr double NEAREST_BLOCK_DISTANCE = 3000;
constexpr double SAME_ANGLE = 1.0;

struct Area {
    double left, top, right, bottom;
    bool holds(emf::PointD p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

// The corners may come in either order: left 200 and right 100 give the range 100 to 200, where
// holds() would otherwise match nothing.
Area areaOf(const Cfg::Rect& r)
{
    return {static_cast<double>(std::min(r.left, r.right)), static_cast<double>(std::min(r.top, r.bottom)),
            static_cast<double>(std::max(r.left, r.right)), static_cast<double>(std::max(r.top, r.bottom))};
}

// Only drawn characters count: an inserted space inside the area does not bring in its segment or
// block.
bool anyInside(const std::vector<PlacedChar>& chars, const Area& a)
{
    return std::any_of(chars.begin(), chars.end(),
                       [&](const PlacedChar& c) { return !c.inserted && a.holds(c.centre); });
}

bool blockInside(const Block& b, const Area& a)
{
    for (const BlockLine& l : b.lines)
        for (const Segment& s : l.segments)
            if (anyInside(s.chars, a))
                return true;
    return false;
}

// Keeps the characters inside; an inserted space stays only between two kept characters.
Segment charsInside(const Segment& s, const Area& a)
{
    Segment out;
    out.em = s.em;
    for (size_t i = 0; i < s.chars.size(); ++i) {
        const PlacedChar& c = s.chars[i];
        if (!c.inserted) {
            if (a.holds(c.centre))
                out.chars.push_back(c);
            continue;
        }
        // Checking the last kept and the next source character drops spaces at a cut edge: of "A
        // B" with B outside, only A stays. Two inserted spaces in a row shrink to one, as the
        // first has no drawn character after it.
        const bool before = !out.chars.empty() && !out.chars.back().inserted;
        const bool after = i + 1 < s.chars.size() && !s.chars[i + 1].inserted && a.holds(s.chars[i + 1].centre);
        if (before && after)
            out.chars.push_back(c);
    }
    return out;
}

Block restricted(const Block& b, const Area& a, Cfg::RestrictZoneLocation restrict)
{
    if (restrict == Cfg::RESTRICT_ZONE_NONE)
        return b;
    // The copy carries over the angle, em and box of the whole block; the box is not shrunk to the
    // lines that stay.
    Block out = b;
    out.lines.clear();
    for (const BlockLine& l : b.lines) {
        BlockLine kept{{}, l.baseline};
        for (const Segment& s : l.segments) {
            if (restrict == Cfg::RESTRICT_ZONE_EXTERNAL_FRAGMENTS) {
                if (anyInside(s.chars, a))
                    kept.segments.push_back(s);
            } else {
                Segment inside = charsInside(s, a);
                if (!inside.chars.empty())
                    kept.segments.push_back(std::move(inside));
            }
        }
        if (!kept.segments.empty())
            out.lines.push_back(std::move(kept));
    }
    return out;
}

// Distance from a point (in the block's turned coordinates) to the block's box grown by `grow`.
double distanceTo(const Block& b, emf::PointD p, double grow)
{
    // Between the two edges the 0 wins. With a right edge at 300, grow 10 and p.x 350, dx is 40;
    // with dy 30 the distance is 50.
    const double dx = std::max({b.left - grow - p.x, 0.0, p.x - b.right - grow});
    const double dy = std::max({b.top - grow - p.y, 0.0, p.y - b.bottom - grow});
    return std::hypot(dx, dy);
}

bool touches(const Block& a, const Block& b, double maxLineDistance)
{
    if (std::abs(a.angle - b.angle) >= SAME_ANGLE || !(a.left < b.right && b.left < a.right))
        return false;
    // Blocks that overlap vertically give a negative gap and pass. With maxLineDistance 1.5 and
    // the larger em 400, a gap of up to 1200 still touches.
    const double gap = std::max(b.top - a.bottom, a.top - b.bottom);
    return gap <= 2 * maxLineDistance * std::max(a.em, b.em);
}

// The chosen blocks and, repeatedly, every block touching one of them. Only blocks
// whose top lies within reach of a block are compared with it, so a page of many
// blocks stays cheap.
std::vector<size_t> expanded(const std::vector<Block>& blocks, const std::vector<size_t>& chosen,
                             double maxLineDistance)
{
    double maxEm = 0, maxHeight = 0;
    for (const Block& b : blocks) {
        maxEm = std::max(maxEm, b.em);
        maxHeight = std::max(maxHeight, b.bottom - b.top);
    }
    const double reach = 2 * maxLineDistance * maxEm;
    std::vector<size_t> byTop(blocks.size());
    for (size_t i = 0; i < byTop.size(); ++i)
        byTop[i] = i;
    std::sort(byTop.begin(), byTop.end(), [&](size_t a, size_t b) { return blocks[a].top < blocks[b].top; });

    std::vector<bool> taken(blocks.size(), false);
    std::vector<size_t> queue;
    for (size_t i : chosen) {
        taken[i] = true;
        queue.push_back(i);
    }
    while (!queue.empty()) {
        const Block& j = blocks[queue.back()];
        queue.pop_back();
        // A block above j touches it only if its bottom is within reach of j.top, so its top lies
        // at most maxHeight further up. With j.top 5000, maxHeight 2000 and reach 1200 the search
        // starts at 1800.
        const double low = j.top - maxHeight - reach;
        auto k = std::lower_bound(byTop.begin(), byTop.end(), low,
                                  [&](size_t i, double value) { return blocks[i].top < value; });
        for (; k != byTop.end() && blocks[*k].top <= j.bottom + reach; ++k) {
            if (!taken[*k] && touches(blocks[*k], j, maxLineDistance)) {
                // Marked when queued, so that a block is queued only once and the loop ends.
                taken[*k] = true;
                queue.push_back(*k);
            }
        }
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (taken[i])
            out.push_back(i);
    return out;
}

} // namespace

void appendUtf8(std::string& out, char32_t ch)
{
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        ch = 0xFFFD;
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        // The shift binds tighter than the bit-or: U+00E9 becomes the bytes C3 A9.
        out.push_back(static_cast<char>(0xC0 | ch >> 6));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | ch >> 12));
        out.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ch >> 18));
        out.push_back(static_cast<char>(0x80 | (ch >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

std::vector<Block> zoneBlocks(const std::vector<Block>& blocks, const Cfg::ExtractZone& zone, double maxLineDistance)
{
    std::vector<size_t> chosen;
    std::optional<Area> area;
    if (zone.hasLocation()) {
        area = areaOf(zone.location());
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blockInside(blocks[i], *area))
                chosen.push_back(i);
    } else {
        const Cfg::Point p = zone.mostProbablePoint();
        const emf::PointD point{static_cast<double>(p.x), static_cast<double>(p.y)};
        double best = std::numeric_limits<double>::infinity();
        size_t bestIndex = blocks.size();
        // A point inside a box grown by half an em ends the search, even if an earlier block was
        // near. Otherwise the nearest box within the limit wins, and on a tie the earlier one. The
        // point is turned by the block's angle first, to match the coordinates of its box.
        for (size_t i = 0; i < blocks.size() && best > 0; ++i) {
            const emf::PointD t = turned(point, blocks[i].angle);
            if (distanceTo(blocks[i], t, blocks[i].em / 2) == 0) {
                best = 0;
                bestIndex = i;
            } else if (const double d = distanceTo(blocks[i], t, 0); d <= NEAREST_BLOCK_DISTANCE && d < best) {
                best = d;
                bestIndex = i;
            }
        }
        if (bestIndex < blocks.size())
            chosen.push_back(bestIndex);
    }
    if (chosen.empty())
        return {};
    if (zone.combineBlocks() == Cfg::COMBINE_BLOCKS_NONE) {
        chosen.resize(1);
    } else if (zone.combineBlocks() == Cfg::COMBINE_BLOCKS_AND_EXPAND) {
        chosen = expanded(blocks, chosen, maxLineDistance);
    }
    std::vector<Block> out;
    for (size_t i : chosen) {
        // Blocks added by expansion are cut by the area as well, so under a restriction those with
        // no character inside it end up empty and are left out.
        Block b = area ? restricted(blocks[i], *area, zone.restrictToLocation()) : blocks[i];
        if (!b.lines.empty())
            out.push_back(std::move(b));
    }
    return out;
}

ZoneText::ZoneText(const std::vector<const Block*>& blocks)
{
    // Counts on across blocks, so a new block also starts after a newline and its lines are not
    // measured together with those of another.
    size_t line = 0;
    for (const Block* b : blocks) {
        for (const BlockLine& l : b->lines) {
            if (line > 0)
                append(U'\n', line, nullptr);
            for (size_t s = 0; s < l.segments.size(); ++s) {
                if (s > 0)
                    append(SPACE_REPL, line, nullptr);
                for (const PlacedChar& c : l.segments[s].chars)
                    append(c.ch, line, c.inserted ? nullptr : &c);
            }
            ++line;
        }
    }
}

void ZoneText::append(char32_t ch, size_t line, const PlacedChar* placed)
{
    Place p;
    p.byte = text_.size();
    p.line = line;
    if (placed) {
        p.start = std::min(placed->start, placed->end);
        p.end = std::max(placed->start, placed->end);
        p.drawn = true;
    }
    places_.push_back(p);
    appendUtf8(text_, ch);
}

size_t ZoneText::width(size_t offset, size_t length) const
{
    double widest = 0;
    size_t line = SIZE_MAX;
    double from = 0, to = 0;
    auto close = [&] {
        if (line != SIZE_MAX)
            widest = std::max(widest, to - from);
    };
    for (const Place& p : places_) {
        // The subtraction comes after the p.byte < offset test, so it cannot wrap, and a very
        // large length does not overflow.
        if (!p.drawn || p.byte < offset || p.byte - offset >= length)
            continue;
        // Places are stored in line order, so a changed number completes the previous line. Gaps
        // between words are included: a match drawn from 100 to 600 on one line and from 100 to
        // 900 on the next gives 800.
        if (p.line != line) {
            close();
            line = p.line;
            from = p.start;
            to = p.end;
        } else {
            from = std::min(from, p.start);
            to = std::max(to, p.end);
        }
    }
    close();
    return static_cast<size_t>(std::lround(widest));
}

// Only the places change here; the bytes have to be erased through text(). Cutting 3 bytes at
// offset 5 drops the place at byte 6 and moves the one at 9 to 6. Line numbers stay as they were.
void ZoneText::cut(size_t offset, size_t length)
{
    std::vector<Place> kept;
    kept.reserve(places_.size());
    for (Place p : places_) {
        if (p.byte >= offset && p.byte - offset < length)
            continue;
        if (p.byte >= offset + length)
            p.byte -= length;
        kept.push_back(p);
    }
    places_ = std::move(kept);
}

} // namespace vlmeta
