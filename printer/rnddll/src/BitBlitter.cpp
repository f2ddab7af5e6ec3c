#include "BitBlitter.h"

#include "printer/common/PrinterLog.h"

#include <algorithm>
#include <vector>

namespace rnd {
namespace {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_JPEG = 4, BI_PNG = 5;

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

} // namespace

std::optional<std::string> BitBlitter::prepareBmpInf(const SURFOBJ& surface, XLATEOBJ* xlate)
{
    const auto format = formatOf(surface.iBitmapFormat);
    if (!format) {
        vlprn::printerLog(u"BitBlitter::prepareBmpInf can not get palette! bmpForm:%u", surface.iBitmapFormat);
        return std::nullopt;
    }
    std::vector<ULONG> table(format->colours, 0);
    if (format->colours) {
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
    emf::putU32(info, static_cast<std::uint32_t>(topDown ? -surface.sizlBitmap.cy : surface.sizlBitmap.cy));
    emf::putU16(info, 1);
    emf::putU16(info, format->bits);
    emf::putU32(info, format->compression);
    emf::putU32(info, surface.cjBits);
    for (int i = 0; i < 4; ++i)
        emf::putU32(info, 0);
    for (ULONG c : table)
        emf::putU32(info, c);
    return info;
}

} // namespace rnd
