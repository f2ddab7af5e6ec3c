#include "outside/libVLMeta/page/Blocks.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vlmeta {
namespace {

constexpr double SAME_ANGLE = 1.0;

bool overlaps(double aStart, double aEnd, double bStart, double bEnd) { return aStart < bEnd && bStart < aEnd; }

void add(Block& b, Segment&& s, double baseline)
{
    if (b.lines.empty() || b.lines.back().baseline != baseline) {
        b.lines.push_back(BlockLine{{}, baseline});
        b.left = b.lines.size() == 1 ? s.start() : std::min(b.left, s.start());
        b.right = b.lines.size() == 1 ? s.end() : std::max(b.right, s.end());
    }
    b.left = std::min(b.left, s.start());
    b.right = std::max(b.right, s.end());
    b.em = std::max(b.em, s.em);
    std::vector<Segment>& segs = b.lines.back().segments;
    const auto at = std::upper_bound(segs.begin(), segs.end(), s,
                                     [](const Segment& x, const Segment& y) { return x.start() < y.start(); });
    segs.insert(at, std::move(s));
    if (b.lines.size() == 1)
        b.top = baseline - b.em;
    b.bottom = baseline;
}

} // namespace

std::vector<Block> buildBlocks(std::vector<Line> lines, double maxLineDistance)
{
    std::vector<Block> blocks;
    // Lines of a direction come top to bottom. A segment joins a block when the block's
    // last line lies above it within maxLineDistance x the larger of their ems, so a
    // block stays open while a segment of its own em could still reach it; a block it
    // cannot reach any more is closed, and kept by its last baseline for the rare segment
    // whose own em reaches further up (a huge glyph). Without this split, one huge glyph
    // anywhere on the page would keep every block open and building blocks would cost
    // the square of the lines.
    std::vector<size_t> open;                    // ascending: later blocks win
    std::multimap<double, size_t> closed;        // by the baseline of their last line
    for (Line& line : lines) {
        std::erase_if(open, [&](size_t i) {
            const Block& b = blocks[i];
            const bool done = std::abs(b.angle - line.angle) < SAME_ANGLE &&
                              line.baseline - b.lines.back().baseline > maxLineDistance * b.em;
            if (done)
                closed.emplace(b.lines.back().baseline, i);
            return done;
        });
        std::vector<size_t> started;
        for (Segment& s : line.segments) {
            if (s.chars.empty())
                continue;
            auto joins = [&](const Block& b) {
                if (std::abs(b.angle - line.angle) >= SAME_ANGLE)
                    return false;
                // A block that took a segment of this line already is compared by the line
                // above it, so that two segments of one line never join each other.
                const BlockLine& last = b.lines.back().baseline == line.baseline && b.lines.size() > 1
                                            ? b.lines[b.lines.size() - 2]
                                            : b.lines.back();
                const double distance = line.baseline - last.baseline;
                if (distance <= 0 || distance > maxLineDistance * std::max(s.em, b.em))
                    return false;
                return overlaps(s.start(), s.end(), last.segments.front().start(), last.segments.back().end());
            };
            size_t target = blocks.size();
            for (size_t k = open.size(); k-- > 0;) {
                if (joins(blocks[open[k]])) {
                    target = open[k];
                    break;
                }
            }
            // Closed blocks are reached only through this segment's own em: look at those
            // whose last line lies within its reach, and take the latest block as above.
            const double reach = maxLineDistance * s.em;
            auto closedJoined = closed.end();
            for (auto it = closed.lower_bound(line.baseline - reach); it != closed.end() && it->first < line.baseline;
                 ++it) {
                if ((target == blocks.size() || it->second > target) &&
                    (closedJoined == closed.end() || it->second > closedJoined->second) && joins(blocks[it->second]))
                    closedJoined = it;
            }
            if (closedJoined != closed.end()) {
                target = closedJoined->second;
                closed.erase(closedJoined);
                open.insert(std::upper_bound(open.begin(), open.end(), target), target);
            }
            if (target == blocks.size()) {
                started.push_back(blocks.size());
                blocks.push_back(Block{});
                blocks.back().angle = line.angle;
            }
            add(blocks[target], std::move(s), line.baseline);
        }
        open.insert(open.end(), started.begin(), started.end());
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return blocks;
}

} // namespace vlmeta
