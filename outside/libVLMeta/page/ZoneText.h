#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "outside/libVLMeta/page/Blocks.h"

namespace Cfg {
class ExtractZone;
}

namespace vlmeta {

// The text of a zone (UTF-8: lines joined by '\n', the segments of a line by SPACE_REPL)
// and where each of its characters lies, so that a field can be told how wide its match
// is drawn.
class ZoneText {
public:
    ZoneText() = default;
    // The blocks' lines in order.
    explicit ZoneText(const std::vector<const Block*>& blocks);

    const std::string& text() const noexcept { return text_; }
    std::string& text() noexcept { return text_; }

    // Width in page units (0.01 mm) of the widest line part drawn by the characters
    // that start inside bytes [offset, offset + length).
    size_t width(size_t offset, size_t length) const;

    // Keeps the places in step after [offset, offset + length) was cut out of the text.
    void cut(size_t offset, size_t length);

private:
    struct Place {
        size_t byte = 0;
        size_t line = 0;
        double start = 0, end = 0;
        bool drawn = false;
    };

    void append(char32_t ch, size_t line, const PlacedChar* placed);

    std::string text_;
    std::vector<Place> places_;
};

// The blocks that make a zone's text, each cut to what the zone keeps, in reading order.
// With a location: blocks with a character centre inside it, whole
// (restrict_to_location 0), only their segments with a character inside (1), or only
// the characters inside (2). Without one: the block around the most probable point
// (grown by half an em), else the nearest block within 30 mm. combine_blocks 0 takes the
// first block, 1 all, 2 all and, repeatedly, the blocks that touch them from above or
// below (a gap of at most 2 x maxLineDistance em).
std::vector<Block> zoneBlocks(const std::vector<Block>& blocks, const Cfg::ExtractZone& zone, double maxLineDistance);

// Encodes one character as UTF-8 (invalid code points as U+FFFD).
void appendUtf8(std::string& out, char32_t ch);

} // namespace vlmeta
