/*
 * Turns fill, copy and stretch requests on driver surfaces into calls on an EmfDC. blit() is a
 * stretch at equal size, and stretch() has prepareBmpInf() build the bitmap header and colour
 * table before it hands over the pixels. The stretch mode and colour adjustment last set are
 * remembered, so that repeated settings are not sent again; pageEnd() resets that memory. Bad
 * input is logged and answered with false.
 */
#include "BitBlitter.h"

#include "RasterOps.h"

#include "printer/common/PrinterLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rnd {
namespace {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_JPEG = 4, BI_PNG = 5;

// Zero colours means that the bitmap has no colour table. Zero bits is used for JPEG and PNG,
// whose data describes its own depth.
struct Format {
    std::uint16_t bits = 0;
    std::uint32_t colours = 0;
    std::uint32_t compression = BI_RGB;
};

std::optional<Format> formatOf(ULONG bmf)
{
    switch (bmf) {
    case BMF_1BPP: return Format{1, 2};
    case BMF_4BPP: return Format{4, 16};
    case BMF_8BPP: return Format{8, 256};
    case BMF_16BPP: return Format{16, 0};
    case BMF_24BPP: return Format{24, 0};
    case BMF_32BPP: return Format{32, 0};
    case BMF_4RLE: return Format{4, 16, BI_RLE4};
    case BMF_8RLE: return Format{8, 256, BI_RLE8};
    case BMF_JPEG: return Format{0, 0, BI_JPEG};
    case BMF_PNG: return Format{0, 0, BI_PNG};
    default: return std::nullopt;
    }
}

constexpr COLORADJUSTMENT DEFAULT_ADJUSTMENT{24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

bool sameAdjustment(const COLORADJUSTMENT& a, const COLORADJUSTMENT& b)
{
    // A bytewise compare works because the structure is a row of 16-bit fields without padding.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

BitBlitter::BitBlitter(EmfDC& dc, SharedContext& shared, PathDrawer& paths)
    : dc_(dc), shared_(shared), paths_(paths), adjustment_(DEFAULT_ADJUSTMENT)
{
}

void BitBlitter::pageEnd()
{
    // Resets only the remembered values and sends nothing to dc_. Without this, a setting equal to
    // the previous page's last one would be skipped on the new page. Mode 0 differs from
    // COLORONCOLOR, so the first blit of a page sends its mode.
    adjustment_ = DEFAULT_ADJUSTMENT;
    stretchMode_ = 0;
}

void BitBlitter::setColorAdjustment(const COLORADJUSTMENT& adjustment)
{
    if (sameAdjustment(adjustment, adjustment_))
        return;
    dc_.setColorAdjustment(adjustment);
    adjustment_ = adjustment;
}

void BitBlitter::setStretchMode(std::uint32_t mode)
{
    if (mode == stretchMode_)
        return;
    dc_.setStretchBltMode(mode);
    stretchMode_ = mode;
}

bool BitBlitter::fillRect(const RECTL* rect, ROP4 rop4)
{
    if (!rect) {
        vlprn::printerLog(u"BitBlitter::fillRect NULL rect passed");
        return false;
    }
    // The pattern where the mask is set, the destination elsewhere: a plain filled rectangle.
    if ((rop4 & 0xFFFF) == 0xAAF0) {
        shared_.setBkMode(1);  // TRANSPARENT
        shared_.setMix(13);    // R2_COPYPEN
        // Without the null pen the rectangle would get an outline. The brush is not chosen here;
        // the one already selected fills the area.
        paths_.selectNullPen();
        dc_.rectangle(*rect);
        return true;
    }
    // Only the low byte, the operation where the mask is set, is used: 0x5A5A becomes 0x5A.
    dc_.bitBltWithoutSource(*rect, ropOf(static_cast<std::uint8_t>(rop4)));
    return true;
}

bool BitBlitter::blit(SURFOBJ* source, XLATEOBJ* xlate, const RECTL* dest, const POINTL* sourcePoint,
                      std::uint32_t rop)
{
    if (!dest) {
        vlprn::printerLog(u"BitBlitter::blit NULL dest rect passed");
        return false;
    }
    const POINTL from = sourcePoint ? *sourcePoint : POINTL{0, 0};
    // The source area takes the destination's size. A destination of (10,20,110,70) with source
    // point (5,5) reads (5,5,105,55).
    const RECTL sourceRect{from.x, from.y, from.x + (dest->right - dest->left), from.y + (dest->bottom - dest->top)};
    setStretchMode(COLORONCOLOR);
    return stretch(source, xlate, dest, &sourceRect, rop);
}

bool BitBlitter::stretch(SURFOBJ* source, XLATEOBJ* xlate, const RECTL* dest, const RECTL* sourceRect,
                         std::uint32_t rop)
{
    // The trace runs before the null checks, so -3 stands in for each coordinate of a missing
    // rectangle.
    vlprn::printerTrace(u"BitBlitter::stretch dest rect=(%d,%d,%d,%d), src rect=(%d,%d,%d,%d),psoSrc:%p, rop=%d",
                        dest ? dest->left : -3, dest ? dest->top : -3, dest ? dest->right : -3,
                        dest ? dest->bottom : -3, sourceRect ? sourceRect->left : -3,
                        sourceRect ? sourceRect->top : -3, sourceRect ? sourceRect->right : -3,
                        sourceRect ? sourceRect->bottom : -3, static_cast<const void*>(source),
                        static_cast<std::int32_t>(rop));
    if (!dest || !sourceRect) {
        vlprn::printerLog(u"StretchDIBits NULL dest or src rect passed");
        return false;
    }
    if (!source) {
        vlprn::printerLog(u"StretchDIBits NULL source surface passed");
        return false;
    }
    const auto info = prepareBmpInf(*source, xlate);
    if (!info)
        return false;
    const std::int32_t width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
    std::int32_t ySource = sourceRect->top;
    const bool bottomUp = !(source->fjBitmap & BMF_TOPDOWN);
    // Rows of a bottom-up bitmap are counted from its lower edge. With a height of 100, source
    // rows 10 to 30 start at 100 - 30 = 70; a rectangle that reaches past the bottom starts at 0.
    if (bottomUp)
        ySource = source->sizlBitmap.cy > sourceRect->bottom ? source->sizlBitmap.cy - sourceRect->bottom : 0;
    const Area to{dest->left, dest->top, dest->right - dest->left, dest->bottom - dest->top};
    const Area from{sourceRect->left, ySource, width, height};
    // Null pixels give an empty view, whatever size the surface states.
    const emf::ByteView bits(static_cast<const std::uint8_t*>(source->pvBits), source->pvBits ? source->cjBits : 0);
    dc_.stretchDIBits(to, from, emf::ByteView(*info), bits, rop);
    return true;
}

std::optional<std::string> BitBlitter::prepareBmpInf(const SURFOBJ& surface, XLATEOBJ* xlate)
{
    const auto format = formatOf(surface.iBitmapFormat);
    if (!format) {
        vlprn::printerLog(u"BitBlitter::prepareBmpInf can not get palette! bmpForm:%u", surface.iBitmapFormat);
        return std::nullopt;
    }
    std::vector<ULONG> table(format->colours, 0);
    if (format->colours) {
        // A ready table is copied if it fits, and entries it lacks stay zero. Otherwise the
        // palette is asked for, and an indexed bitmap with no colours to be had is refused.
        // Formats without a table never need xlate.
        if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->cEntries <= format->colours)
            std::copy_n(xlate->pulXlate, xlate->cEntries, table.begin());
        else if (!xlate || XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, format->colours, table.data()) == 0) {
            vlprn::printerLog(u"BitBlitter::prepareBmpInf can not get palette! bmpForm:%u", surface.iBitmapFormat);
            return std::nullopt;
        }
    }
    std::string info;
    info.reserve(40 + 4 * table.size());
    emf::putU32(info, 40);
    emf::putU32(info, static_cast<std::uint32_t>(surface.sizlBitmap.cx));
    const bool topDown = surface.fjBitmap & BMF_TOPDOWN;
    // In a DIB header a negative height marks rows stored from the top down.
    emf::putU32(info, static_cast<std::uint32_t>(topDown ? -surface.sizlBitmap.cy : surface.sizlBitmap.cy));
    emf::putU16(info, 1);
    emf::putU16(info, format->bits);
    emf::putU32(info, format->compression);
    emf::putU32(info, surface.cjBits);
    // Resolution and colour counts. A zero count means a full table for the bit depth, which is
    // why the table always has format->colours entries: 256 for 8 bits, 40 + 1024 bytes in all.
    for (int i = 0; i < 4; ++i)
        emf::putU32(info, 0);
    for (ULONG c : table)
        emf::putU32(info, c);
    return info;
}

} // namespace rnd
