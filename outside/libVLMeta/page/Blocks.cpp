#include "outside/libVLMeta/page/Blocks.h"

#include <algorithm>
#include <cmath>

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
    double maxEm = 0;
    for (const Line& line : lines)
        for (const Segment& s : line.segments)
            maxEm = std::max(maxEm, s.em);

    std::vector<Block> blocks;
    // Blocks that a later line may still extend. Lines of a direction come top to bottom,
    // so a block whose last line lies too far above the current one for any em is done;
    // without this, a page of many short lines would cost the square of its lines.
    std::vector<size_t> open;
    for (Line& line : lines) {
        std::erase_if(open, [&](size_t i) {
            const Block& b = blocks[i];
            return std::abs(b.angle - line.angle) < SAME_ANGLE &&
                   line.baseline - b.lines.back().baseline > maxLineDistance * std::max(b.em, maxEm);
        });
        std::vector<size_t> started;
        for (Segment& s : line.segments) {
            if (s.chars.empty())
                continue;
            Block* target = nullptr;
            for (size_t k = open.size(); k-- > 0;) {
                Block& b = blocks[open[k]];
                if (std::abs(b.angle - line.angle) >= SAME_ANGLE)
                    continue;
                // A block that took a segment of this line already is compared by the line
                // above it, so that two segments of one line never join each other.
                const BlockLine& last = b.lines.back().baseline == line.baseline && b.lines.size() > 1
                                            ? b.lines[b.lines.size() - 2]
                                            : b.lines.back();
                const double distance = line.baseline - last.baseline;
                if (distance <= 0 || distance > maxLineDistance * std::max(s.em, b.em))
                    continue;
                if (overlaps(s.start(), s.end(), last.segments.front().start(), last.segments.back().end())) {
                    target = &b;
                    break;
                }
            }
            if (!target) {
                started.push_back(blocks.size());
                blocks.push_back(Block{});
                blocks.back().angle = line.angle;
                target = &blocks.back();
            }
            add(*target, std::move(s), line.baseline);
        }
        open.insert(open.end(), started.begin(), started.end());
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return blocks;
}

} // namespace vlmeta
