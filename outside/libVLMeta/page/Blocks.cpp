#include "outside/libVLMeta/page/Blocks.h"

#include <algorithm>
#include <cmath>

namespace vlmeta {
namespace {

constexpr double SAME_ANGLE = 1.0;

bool overlaps(double aStart, double aEnd, double bStart, double bEnd) { return aStart < bEnd && bStart < aEnd; }

void add(Block& b, const Segment& s, double baseline)
{
    if (b.lines.empty() || b.lines.back().baseline != baseline) {
        b.lines.push_back(BlockLine{{}, baseline});
        b.left = b.lines.size() == 1 ? s.start() : std::min(b.left, s.start());
        b.right = b.lines.size() == 1 ? s.end() : std::max(b.right, s.end());
    }
    std::vector<Segment>& segs = b.lines.back().segments;
    segs.insert(std::upper_bound(segs.begin(), segs.end(), s,
                                 [](const Segment& x, const Segment& y) { return x.start() < y.start(); }),
                s);
    b.left = std::min(b.left, s.start());
    b.right = std::max(b.right, s.end());
    b.em = std::max(b.em, s.em);
    if (b.lines.size() == 1)
        b.top = baseline - b.em;
    b.bottom = baseline;
}

} // namespace

std::vector<Block> buildBlocks(const std::vector<Line>& lines, double maxLineDistance)
{
    std::vector<Block> blocks;
    for (const Line& line : lines) {
        // Blocks that this line extends take its segments together; the snapshot keeps a
        // second segment of the line from joining the line's own first one.
        const size_t before = blocks.size();
        std::vector<double> lastBaseline(before);
        for (size_t i = 0; i < before; ++i)
            lastBaseline[i] = blocks[i].lines.back().baseline;
        for (const Segment& s : line.segments) {
            if (s.chars.empty())
                continue;
            Block* target = nullptr;
            for (size_t i = before; i-- > 0;) {
                Block& b = blocks[i];
                if (std::abs(b.angle - line.angle) >= SAME_ANGLE)
                    continue;
                const double distance = line.baseline - lastBaseline[i];
                const BlockLine& last = b.lines.back().baseline == line.baseline && b.lines.size() > 1
                                            ? b.lines[b.lines.size() - 2]
                                            : b.lines.back();
                if (distance <= 0 || distance > maxLineDistance * std::max(s.em, b.em))
                    continue;
                if (overlaps(s.start(), s.end(), last.segments.front().start(), last.segments.back().end())) {
                    target = &b;
                    break;
                }
            }
            if (!target) {
                blocks.push_back(Block{});
                blocks.back().angle = line.angle;
                target = &blocks.back();
            }
            add(*target, s, line.baseline);
        }
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return blocks;
}

} // namespace vlmeta
