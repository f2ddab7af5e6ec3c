/*
 * Writes each engine string as one text record. `render` sets background mode, colour and
 * alignment where the page lacks them, gathers characters and spacing batch by batch into the
 * member buffers, and hands both to `extTextOutW` at the end. `pageEnd` forgets colour and
 * alignment, so that the next page gets them again.
 */
#include "Texter.h"

#include "GlyphSteps.h"

#include "printer/common/PrinterLog.h"

#include <algorithm>

namespace rnd {
namespace {

using vlprn::printerLog;
using vlprn::printerTrace;

constexpr std::uint32_t TRANSPARENT = 1, TA_BASELINE = 24, ETO_GLYPH_INDEX = 0x10;

} // namespace

void Texter::pageEnd()
{
    alignmentWritten_ = false;
    // No valid colour can equal this value, as `setTextColor` rejects it, so the next page's first
    // colour is written.
    textColor_ = 0xFFFFFFFF;
}

void Texter::setTextColor(std::uint32_t color)
{
    if (color >= 0xFFFFFFFFu) {
        printerLog(u"Texter::setTextColor invalid color!");
        return;
    }
    if (color == textColor_)
        return;
    dc_.setTextColor(color);
    textColor_ = color;
}

bool Texter::render(STROBJ* text, BRUSHOBJ* foreground, std::int32_t escapement)
{
    if (!text) {
        printerLog(u"Texter::render NULL string object");
        return false;
    }
    shared_.setBkMode(TRANSPARENT);
    setTextColor(BRUSHOBJ_ulGetBrushColor(foreground));
    if (!alignmentWritten_) {
        dc_.setTextAlign(TA_BASELINE);
        alignmentWritten_ = true;
    }

    const std::size_t count = text->cGlyphs;
    const FLONG flags = text->flAccel;
    const StepMeasure measure = stepMeasureFor(flags, escapement);
    const char16_t* source = text->pwszOrg;
    // The characters are glyph indices if the engine gives no string, or if it says that the
    // string itself holds indices.
    const bool asGlyphs = !source || (flags & SO_GLYPHINDEX_TEXTOUT);
    // A nonzero `ulCharInc` means a fixed pitch; then the record goes out without a spacing array.
    const bool withSpacing = text->ulCharInc == 0 && !(flags & SO_CHAR_INC_EQUAL_BM_BASE);
    // The buffers only grow and may be longer than this text, so the record is built from the
    // first `seen` elements.
    if (chars_.size() < count)
        chars_.resize(count);
    if (withSpacing && spacing_.size() < count)
        spacing_.resize(count);

    // The positions, batch by batch: the first is the reference point, each later one gives
    // the spacing after the glyph before it.
    POINTL reference{0, 0}, previous{0, 0};
    std::size_t seen = 0;
    STROBJ_vEnumStart(text);
    for (BOOL more = 1; more;) {
        ULONG batch = 0;
        GLYPHPOS* positions = nullptr;
        more = STROBJ_bEnumPositionsOnly(text, &batch, &positions);
        // Has to come before any use of the batch: DDI_ERROR is nonzero and would otherwise pass
        // for "more to come".
        if (static_cast<ULONG>(more) == DDI_ERROR) {
            printerLog(u"DrvTextOut: STROBJ_bEnum()=DDI_ERROR");
            return false;
        }
        printerTrace(u"EnumTextOut: New batch of cGlyphs=%d", batch);
        if (batch && !positions) {
            printerLog(u"DrvTextOut: STROBJ_bEnum() gave no positions");
            return false;
        }
        // Never takes more than `cGlyphs` promised, which keeps the writes inside the buffers even
        // if the batches add up to more.
        const std::size_t taken = std::min<std::size_t>(batch, count - seen);
        if (taken == 0)
            continue;
        if (!source)
            for (std::size_t i = 0; i < taken; ++i)
                chars_[seen + i] = static_cast<char16_t>(positions[i].hg);
        // A step across two batches belongs to the last glyph of the earlier one. After a batch of
        // 3, `seen` is 3: the step to the new first glyph goes into `spacing_[2]`, and the steps
        // within the batch start at `spacing_[3]`.
        if (seen == 0)
            reference = positions[0].ptl;
        else if (withSpacing)
            spacing_[seen - 1] = stepBetween(measure, previous, positions[0].ptl);
        if (withSpacing)
            stepsWithin(measure, positions, taken, spacing_.data() + seen);
        previous = positions[taken - 1].ptl;
        seen += taken;
    }
    if (source)
        std::copy_n(source, seen, chars_.data());
    // The last glyph has no successor to measure to. Its advance width is used, or, if the engine
    // cannot give one, the step from its position to the right bottom corner of the background
    // rectangle.
    if (withSpacing && seen) {
        POINTQF advance{};
        std::int32_t last;
        if (STROBJ_bGetAdvanceWidths(text, static_cast<ULONG>(seen - 1), 1, &advance))
            last = (flags & SO_VERTICAL ? advance.y : advance.x) >> 4;
        else
            last = stepBetween(measure, previous, {text->rclBkGround.right, text->rclBkGround.bottom});
        spacing_[seen - 1] = last;
    }
    const std::span<const char16_t> characters(chars_.data(), seen);
    const std::span<const std::int32_t> dx =
        withSpacing ? std::span<const std::int32_t>(spacing_.data(), seen) : std::span<const std::int32_t>();
    dc_.extTextOutW(text->rclBkGround, reference, characters, asGlyphs ? ETO_GLYPH_INDEX : 0, dx);
    printerTrace(u"Texter::render ok. ptX:%u, ptY:%u, asGlyphs:%u, str:%s, count:%u, dx[0]:%u", reference.x,
                 reference.y, asGlyphs ? 1u : 0u, std::u16string_view(characters.data(), characters.size()),
                 static_cast<std::uint32_t>(seen), dx.empty() ? 0 : dx[0]);
    return true;
}

} // namespace rnd
