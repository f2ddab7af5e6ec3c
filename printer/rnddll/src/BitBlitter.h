#pragma once

#include "EmfDC.h"
#include "PathDrawer.h"
#include "SharedContext.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rnd {

// Bitmaps and block transfers into the page metafile: the surface's own bits as
// STRETCHDIBITS, or a transfer that only paints with the brush as BITBLT or RECTANGLE. The
// colour adjustment and stretch mode are written only when they change within a page.
class BitBlitter {
public:
    static constexpr std::uint32_t SRCCOPY = 0x00CC0020;
    static constexpr std::uint32_t COLORONCOLOR = 3;

    BitBlitter(EmfDC& dc, SharedContext& shared, PathDrawer& paths);

    // BITMAPINFOHEADER and colour table of `surface`, its colours from `xlate`; nothing when
    // the colours cannot be had.
    static std::optional<std::string> prepareBmpInf(const SURFOBJ& surface, XLATEOBJ* xlate);

    // A transfer without source over `rect` (the brush is selected already).
    bool fillRect(const RECTL* rect, ROP4 rop4);
    // `source` from `sourcePoint` (0, 0 when missing) unstretched into `dest`.
    bool blit(SURFOBJ* source, XLATEOBJ* xlate, const RECTL* dest, const POINTL* sourcePoint, std::uint32_t rop);
    // The part `sourceRect` of `source` stretched into `dest`.
    bool stretch(SURFOBJ* source, XLATEOBJ* xlate, const RECTL* dest, const RECTL* sourceRect, std::uint32_t rop);

    void setColorAdjustment(const COLORADJUSTMENT& adjustment);
    void setStretchMode(std::uint32_t mode);
    void pageEnd();

private:
    EmfDC& dc_;
    SharedContext& shared_;
    PathDrawer& paths_;
    COLORADJUSTMENT adjustment_;
    std::uint32_t stretchMode_ = 0;  // 0: none written in this page
};

} // namespace rnd
