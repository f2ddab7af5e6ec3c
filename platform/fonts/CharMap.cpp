/*
 * Reads a font's cmap table into two lookups, code point to glyph and glyph to lowest code point.
 * The constructor ranks the subtables, sizes reverse_, then runs one reader on the best subtable.
 * Both readers pass their pairs through add and count their steps in visits_. Lookups afterwards
 * use only the two containers, so the font's bytes are no longer needed.
 */
#include "platform/fonts/CharMap.h"

namespace fonts {
namespace {

// How much a (platform, encoding, format) subtable is preferred; 0 = not usable.
int rank(uint16_t platform, uint16_t encoding, uint16_t format)
{
    // Format 12 wins because it can map code points above U+FFFF, which format 4 cannot.
    if (format == 12 && (platform == 0 || (platform == 3 && encoding == 10)))
        return 4;
    if (format == 4 && (platform == 0 || (platform == 3 && encoding == 1)))
        return 3;
    if (format == 4 && platform == 3 && encoding == 0)  // symbol fonts
        return 1;
    return 0;
}

} // namespace

CharMap::CharMap(const Sfnt& face)
{
    const std::optional<ByteView> cmap = face.table("cmap");
    if (!cmap)
        throw FontError("font has no character map");
    try {
        const uint16_t count = be16(*cmap, 2);
        int bestRank = 0;
        ByteView best;
        uint16_t bestFormat = 0;
        for (uint16_t i = 0; i < count; ++i) {
            // Records of 8 bytes follow a 4-byte header, so record 2 starts at byte 20; its last
            // four bytes are an offset from the start of cmap.
            const size_t entry = 4 + 8 * static_cast<size_t>(i);
            const uint32_t offset = be32(*cmap, entry + 4);
            const ByteView sub = cmap->from(offset);
            const uint16_t format = be16(sub, 0);
            const int r = rank(be16(*cmap, entry), be16(*cmap, entry + 2), format);
            // The strict comparison keeps the first of equally ranked subtables.
            if (r > bestRank) {
                bestRank = r;
                best = sub;
                bestFormat = format;
            }
        }
        if (bestRank == 0)
            throw FontError("font has no Unicode character map of format 4 or 12");
        // The glyph count from maxp sizes reverse_, else 65536 entries cover every 16-bit glyph.
        // This must come before the readers, as add skips the reverse entry of a glyph beyond the
        // size.
        if (const std::optional<ByteView> maxp = face.table("maxp"); maxp && maxp->size() >= 6)
            reverse_.assign(be16(*maxp, 4), 0);
        else
            reverse_.assign(65536, 0);
        if (bestFormat == 12)
            readFormat12(best);
        else
            readFormat4(best);
    } catch (const emf::EmfError&) {
        throw FontError("font character map is cut off");
    }
}

void CharMap::add(char32_t ch, uint32_t glyph)
{
    // Glyph 0 is the missing-glyph shape, so mapping to it counts as not mapped.
    if (glyph == 0 || glyph > 0xFFFF)
        return;
    // emplace keeps the first glyph when a code point turns up again.
    forward_.emplace(ch, static_cast<uint16_t>(glyph));
    if (glyph < reverse_.size() && (reverse_[glyph] == 0 || ch < reverse_[glyph]))
        reverse_[glyph] = ch;
}

void CharMap::readFormat4(ByteView sub)
{
    const uint16_t segments = be16(sub, 6) / 2;
    // The extra 2 skips a padding field after the end codes: 3 segments give starts at 22, deltas
    // at 28 and ranges at 34.
    const size_t ends = 14, starts = ends + 2 * static_cast<size_t>(segments) + 2;
    const size_t deltas = starts + 2 * static_cast<size_t>(segments);
    const size_t ranges = deltas + 2 * static_cast<size_t>(segments);
    if (!sub.holds(ranges, 2 * static_cast<size_t>(segments)))
        throw FontError("font character map is cut off");
    for (uint16_t i = 0; i < segments; ++i) {
        const uint16_t end = be16(sub, ends + 2 * i), start = be16(sub, starts + 2 * i);
        const uint16_t delta = be16(sub, deltas + 2 * i), rangeOffset = be16(sub, ranges + 2 * i);
        // c is wider than 16 bits so that it cannot wrap past an end of 0xFFFF.
        for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
            if (++visits_ > MAX_VISITS)
                return;
            uint32_t g = 0;
            if (rangeOffset == 0) {
                // The sum wraps at 65536, which lets a delta lower the number: 0x41 + 0xFFC9 =
                // 0x1000A gives glyph 10.
                g = (c + delta) & 0xFFFF;
            } else {
                // The offset counts from the segment's own slot in the range array: with ranges at
                // 34, segment 1 and offset 4, the first glyph is read at 36 + 4 = 40.
                const size_t at = ranges + 2 * static_cast<size_t>(i) + rangeOffset + 2 * (c - start);
                if (!sub.holds(at, 2))
                    continue;
                g = be16(sub, at);
                if (g != 0)
                    g = (g + delta) & 0xFFFF;
            }
            add(c, g);
        }
    }
}

void CharMap::readFormat12(ByteView sub)
{
    const uint32_t groups = be32(sub, 12);
    if (!sub.holds(16, static_cast<size_t>(groups) * 12))
        throw FontError("font character map is cut off");
    for (uint32_t i = 0; i < groups; ++i) {
        const size_t at = 16 + 12 * static_cast<size_t>(i);
        const uint32_t start = be32(sub, at), end = be32(sub, at + 4), glyph = be32(sub, at + 8);
        if (end < start || end > 0x10FFFF)
            continue;
        for (uint32_t c = start; c <= end; ++c) {
            const uint64_t g = static_cast<uint64_t>(glyph) + (c - start);
            // Glyph numbers only rise within a group, so the first one past 0xFFFF ends it.
            if (g > 0xFFFF || ++visits_ > MAX_VISITS)
                break;
            add(c, static_cast<uint32_t>(g));
        }
        if (visits_ > MAX_VISITS)
            return;
    }
}

std::optional<uint16_t> CharMap::glyph(char32_t ch) const
{
    const auto it = forward_.find(ch);
    if (it == forward_.end())
        return std::nullopt;
    return it->second;
}

std::optional<char32_t> CharMap::character(uint16_t glyph) const
{
    if (glyph >= reverse_.size() || reverse_[glyph] == 0)
        return std::nullopt;
    return reverse_[glyph];
}

} // namespace fonts
