/*
 * Loads a face's advances and overall measures once, in the constructor, and answers in fractions
 * of an em. advanceEm goes from character to glyph through the shared CharMap, then from glyph to
 * advance. Without a map every character has advance 0.
 */
#include "platform/fonts/FaceAdvances.h"

#include <algorithm>
#include <optional>
#include <string>

namespace fonts {
namespace {

constexpr size_t HEAD_UNITS_PER_EM = 18;
constexpr size_t HHEA_METRIC_COUNT = 34;
constexpr size_t OS2_AVERAGE_WIDTH = 2;
constexpr size_t OS2_WIN_ASCENT = 74;
constexpr size_t OS2_WIN_DESCENT = 76;
constexpr size_t LONG_METRIC_SIZE = 4;

ByteView required(const Sfnt& face, const char tag[4])
{
    const std::optional<ByteView> table = face.table(tag);
    if (!table)
        throw FontError(std::string("The font has no ") + std::string(tag, 4) + " table");
    return *table;
}

} // namespace

FaceAdvances::FaceAdvances(const Sfnt& face, std::shared_ptr<const CharMap> map) : map_(std::move(map))
{
    const ByteView head = required(face, "head"), hhea = required(face, "hhea"), hmtx = required(face, "hmtx");
    if (!head.holds(HEAD_UNITS_PER_EM, 2) || !hhea.holds(HHEA_METRIC_COUNT, 2))
        throw FontError("The font's head or hhea table is cut off");
    unitsPerEm_ = be16(head, HEAD_UNITS_PER_EM);
    const uint16_t count = be16(hhea, HHEA_METRIC_COUNT);
    // A non-zero count keeps advances_ from being empty, which advanceEm relies on for size() - 1,
    // and a non-zero em size keeps the divisions valid.
    if (unitsPerEm_ == 0 || count == 0 || !hmtx.holds(0, size_t{count} * LONG_METRIC_SIZE))
        throw FontError("The font's horizontal metrics are missing or cut off");
    advances_.resize(count);
    for (uint16_t g = 0; g < count; ++g)
        advances_[g] = be16(hmtx, size_t{g} * LONG_METRIC_SIZE);
    if (const std::optional<ByteView> os2 = face.table("OS/2")) {
        // The average is a signed field; a negative one is replaced by 0 below.
        if (os2->holds(OS2_AVERAGE_WIDTH, 2))
            averageEm_ = static_cast<int16_t>(be16(*os2, OS2_AVERAGE_WIDTH)) / unitsPerEm_;
        // The descent directly follows the ascent, so a table that holds it holds both.
        if (os2->holds(OS2_WIN_DESCENT, 2))
            cellEm_ = (be16(*os2, OS2_WIN_ASCENT) + be16(*os2, OS2_WIN_DESCENT)) / unitsPerEm_;
    }
    if (averageEm_ < 0)
        averageEm_ = 0;
}

double FaceAdvances::advanceEm(char32_t ch) const
{
    const std::optional<uint16_t> glyph = map_ ? map_->glyph(ch) : std::nullopt;
    if (!glyph || *glyph == 0)
        return 0;
    // Glyphs past the stored metrics share the last advance: with 3 entries, glyph 9 uses entry 2.
    // An advance of 1024 at 2048 units per em gives 0.5.
    return advances_[std::min<size_t>(*glyph, advances_.size() - 1)] / unitsPerEm_;
}

} // namespace fonts
