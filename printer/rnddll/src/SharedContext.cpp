/*
 * Remembers the background, mix and clip last written to the page and writes a record only for a
 * change. `setClipObj` reduces the engine's clip to a ClipState, compares it with the one in force
 * and writes a rectangle, or has PathDrawer write the outline. `pageEnd` must run between pages,
 * or the next one would lack records it needs.
 */
#include "SharedContext.h"

#include "PathDrawer.h"

#include "printer/common/PrinterLog.h"

namespace rnd {

using vlprn::printerLog;
using vlprn::printerTrace;

// Compares only what counts for the kind of clip: the rectangle for DC_RECT, the engine's id for a
// complex one.
bool SharedContext::ClipState::operator==(const ClipState& o) const
{
    if (complexity != o.complexity)
        return false;
    if (complexity == DC_RECT)
        return rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
               rect.bottom == o.rect.bottom;
    if (complexity == DC_TRIVIAL)
        return true;
    return id == o.id;
}

void SharedContext::setBkMode(std::uint32_t mode)
{
    // An empty optional equals no value, so the first call in a page writes its record.
    if (bkMode_ == mode)
        return;
    dc_.setBkMode(mode);
    bkMode_ = mode;
}

void SharedContext::setBkColor(std::uint32_t color)
{
    if (color >= 0xFFFFFFFFu || bkColor_ == color)
        return;
    dc_.setBkColor(color);
    bkColor_ = color;
}

void SharedContext::setMix(std::uint32_t mix)
{
    if (mix == 0 || mix_ == mix)
        return;
    dc_.setRop2(mix);
    mix_ = mix;
}

// Leaves `clip_` alone; the caller sets it to match.
void SharedContext::removeClip()
{
    printerTrace(u"SharedContext::setClipObj (NULL)");
    dc_.removeClip();
}

bool SharedContext::setClipObj(CLIPOBJ* clip, const RECTL* bounds, PathDrawer& paths)
{
    ClipState wanted;
    if (clip && clip->iDComplexity != DC_TRIVIAL) {
        wanted.complexity = clip->iDComplexity == DC_RECT ? DC_RECT : DC_COMPLEX;
        wanted.rect = clip->rclBounds;
        wanted.id = clip->iUniq;
    }
    if (wanted == clip_)
        return true;

    if (wanted.complexity == DC_TRIVIAL) {
        removeClip();
        clip_ = wanted;
        return true;
    }
    if (wanted.complexity == DC_RECT) {
        // Intersecting can only shrink a clip, so the old one goes first. Otherwise two rectangles
        // that do not overlap would leave nothing to draw in.
        if (clip_.complexity != DC_TRIVIAL)
            removeClip();
        const RECTL& r = wanted.rect;
        // A drawing wholly inside the rectangle, such as (10,10,50,50) in (0,0,100,100), needs no
        // clip. The state is recorded as trivial, so a larger drawing under the same clip still
        // gets its record.
        if (bounds && bounds->left >= r.left && bounds->top >= r.top && bounds->right <= r.right &&
            bounds->bottom <= r.bottom) {
            printerTrace(u"SharedContext::setClipObj ignored because of smaller obj box");
            clip_ = ClipState{};
            return true;
        }
        printerTrace(u"SharedContext::setClipObj (%u,%u,%u,%u)", r.left, r.top, r.right, r.bottom);
        dc_.intersectClipRect(r);
        clip_ = wanted;
        return true;
    }

    printerTrace(u"SharedContext::setClipObj complex. Type:%d", static_cast<int>(clip->iDComplexity));
    PATHOBJ* outline = CLIPOBJ_ppoGetPath(clip);
    if (!outline) {
        printerLog(u"ClipObj::create: NULL path! GLE:%d", EngGetLastError());
        return false;
    }
    const bool clipped = paths.clip(outline);
    // Deleted before the result is looked at, so that it is released on failure too. `clip_` then
    // still describes the earlier clip.
    EngDeletePath(outline);
    if (!clipped)
        return false;
    clip_ = wanted;
    return true;
}

void SharedContext::pageEnd()
{
    bkMode_.reset();
    // White is the background colour a metafile starts with, so it need not be written.
    bkColor_ = 0xFFFFFF;
    mix_.reset();
    clip_ = ClipState{};
}

} // namespace rnd
