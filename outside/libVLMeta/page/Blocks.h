#pragma once

#include <vector>

#include "outside/libVLMeta/page/Lines.h"

namespace vlmeta {

// The segments of one line that belong to a block.
struct BlockLine {
    std::vector<Segment> segments;  // along the baseline
    double baseline = 0;
};

// Lines of text set one under another: an address, a paragraph, a table column.
// Coordinates are those of its direction (`along`, `across`, see Fragment).
struct Block {
    std::vector<BlockLine> lines;   // top to bottom
    double angle = 0;
    double left = 0, right = 0;     // along the baseline
    double top = 0, bottom = 0;     // across: first baseline - em .. last baseline
    double em = 0;                  // largest em of its segments
};

// Blocks of a page's lines: a segment joins the block whose last line lies above it
// when their ranges along the baseline overlap and its baseline is at most
// `maxLineDistance` x em below; otherwise it starts a block. Blocks come in reading
// order: top, then left. The lines' segments move into the blocks.
std::vector<Block> buildBlocks(std::vector<Line> lines, double maxLineDistance);

} // namespace vlmeta
