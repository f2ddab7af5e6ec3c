/*
 * Describes the device to GDI: resolution, paper extent, pixel aspect, halftoning and colour
 * format. DeviceModeFields::of reads the needed values from the raw device mode bytes, and
 * makeGdiInfo derives the figures from them and the paper. Its steps build on each other, since
 * pixel counts, aspect and style step all use the resolution set at the start. fillDevInfo adds
 * the drawing capabilities and a default palette.
 */
#include "DeviceCaps.h"

#include "printer/common/PrinterLog.h"
#include "printer/platform/DeviceMode.h"

#include "platform/emf/ByteView.h"

#include <cmath>
#include <cstring>

namespace rnd {

using vlprn::printerLog;
using vlprn::printerTrace;

namespace {

using Layout = prn::DeviceModeLayout;
constexpr ULONG DEFAULT_DPI = 600;

// The smallest integer not below the square root of a² + b².
ULONG hypotenuseUp(ULONG a, ULONG b)
{
    // The squares are formed in 64 bits, as 65536 squared no longer fits in 32. The floating-point
    // root is cut down to an integer and may be off, so the loops correct it: for 600 and 600 the
    // sum is 720000, the root is cut to 848, and 848² = 719104 is too small, which gives 849.
    const std::uint64_t sum = std::uint64_t{a} * a + std::uint64_t{b} * b;
    auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(sum)));
    while (root * root < sum)
        ++root;
    while (root > 0 && (root - 1) * (root - 1) >= sum)
        --root;
    return static_cast<ULONG>(root);
}

} // namespace

DeviceModeFields DeviceModeFields::of(const std::string& publicPart)
{
    emf::ByteView v(publicPart);
    DeviceModeFields f;
    f.driverVersion = v.u16(Layout::DRIVER_VERSION_OFFSET);
    f.fields = v.u32(Layout::FIELDS_OFFSET);
    // The casts keep the sign. A negative print quality is a quality level, not a resolution, and
    // must stay below zero for the test in makeGdiInfo.
    f.orientation = static_cast<std::int16_t>(v.u16(Layout::ORIENTATION_OFFSET));
    f.paperSize = static_cast<std::int16_t>(v.u16(Layout::PAPER_SIZE_OFFSET));
    f.paperLength = static_cast<std::int16_t>(v.u16(Layout::PAPER_LENGTH_OFFSET));
    f.paperWidth = static_cast<std::int16_t>(v.u16(Layout::PAPER_WIDTH_OFFSET));
    f.printQuality = static_cast<std::int16_t>(v.u16(Layout::PRINT_QUALITY_OFFSET));
    f.yResolution = static_cast<std::int16_t>(v.u16(Layout::Y_RESOLUTION_OFFSET));
    return f;
}

GDIINFO makeGdiInfo(const std::optional<DeviceModeFields>& mode, const vlprn::PaperSize& paper)
{
    GDIINFO g;
    std::memset(&g, 0, sizeof g);
    g.ulVersion = GDI_DRIVER_VERSION;
    g.ulTechnology = DT_RASPRINTER;

    // A positive quality is the horizontal resolution in dpi, used for both axes when no vertical
    // one is given. Anything else falls back to the default.
    if (mode && mode->printQuality > 0) {
        g.ulLogPixelsX = static_cast<ULONG>(mode->printQuality);
        g.ulLogPixelsY = static_cast<ULONG>(mode->yResolution > 0 ? mode->yResolution : mode->printQuality);
    } else {
        g.ulLogPixelsX = g.ulLogPixelsY = DEFAULT_DPI;
        printerLog(u"GDICAPS: setting default resolution (devMode can not be used)");
    }
    printerTrace(u"GDICAPS: LogPixelsX/Y = %d x %d, fields:%p", g.ulLogPixelsX, g.ulLogPixelsY,
                 static_cast<const void*>(nullptr));

    // GDI takes a negative size as micrometres. The paper is in tenths of a millimetre, so an A4
    // width of 2100 becomes -210000.
    auto horz = static_cast<LONG>(-(paper.width * 100)), vert = static_cast<LONG>(-(paper.height * 100));
    // The paper arrives unrotated; landscape is applied here by swapping the sides, while the two
    // resolutions keep their axes.
    if (mode && mode->orientation == DMORIENT_LANDSCAPE)
        std::swap(horz, vert);
    g.ulHorzSize = static_cast<ULONG>(horz);
    g.ulVertSize = static_cast<ULONG>(vert);
    const auto tenths = [](LONG size) { return static_cast<std::uint64_t>(std::abs(size) / 100); };
    // An inch is 254 tenths of a millimetre, and adding 127 rounds to the nearest pixel. A4 at 600
    // dpi: (127 + 2100 * 600) / 254 = 4961 across and 7016 down.
    g.ulHorzRes = static_cast<ULONG>((127 + tenths(horz) * g.ulLogPixelsX) / 254);
    g.ulVertRes = static_cast<ULONG>((127 + tenths(vert) * g.ulLogPixelsY) / 254);
    printerTrace(u"GDICAPS: H/V Size=%d x %d (micm), H/V Res=%ld x %ld (pt)", horz, vert, g.ulHorzRes, g.ulVertRes);

    g.szlPhysSize = {static_cast<LONG>(g.ulHorzRes), static_cast<LONG>(g.ulVertRes)};
    g.ptlPhysOffset = {0, 0};
    printerTrace(u"GDICAPS: PhySize= %d x %d, PhyOff=(%ld, %ld)", g.szlPhysSize.cx, g.szlPhysSize.cy, 0, 0);

    // The aspect is taken crosswise, because a higher resolution along an axis means a smaller
    // pixel there. Both values are halved together to keep their ratio: 1200 x 600 dpi starts as
    // 600 and 1200 and ends as 300 and 600, with a diagonal of 671.
    ULONG ax = g.ulLogPixelsY, ay = g.ulLogPixelsX;
    while (ax > 1000 || ay > 1000)
        ax /= 2, ay /= 2;
    g.ulAspectX = ax;
    g.ulAspectY = ay;
    g.ulAspectXY = hypotenuseUp(ax, ay);

    for (ULONG& c : g.ciDevice)
        c = 0xFFFFFFFF;
    g.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
    g.ulHTPatternSize = 17;
    g.ulDevicePelsDPI = 0;
    g.ulPrimaryOrder = 4;
    printerTrace(u"GDICAPS: HTPatSize=%ld, DevPelsDPI=%ld, PrimaryOrder=%ld", g.ulHTPatternSize, g.ulDevicePelsDPI,
                 g.ulPrimaryOrder);
    g.ulHTOutputFormat = HT_FORMAT_24BPP;

    g.ulNumColors = 0xFFFFFFFF;
    g.cBitsPixel = 24;
    g.cPlanes = 1;
    g.flTextCaps = 0x7FFF;
    g.xStyleStep = 1;
    g.yStyleStep = 1;
    // 600 x 600 dpi gives 849 / 99 = 8. The lower bound of 1 keeps this denominator from becoming
    // 0 at low resolutions, such as 60 x 60, where 85 / 99 is 0.
    g.denStyleStep = std::max<LONG>(1, static_cast<LONG>(hypotenuseUp(g.ulLogPixelsX, g.ulLogPixelsY) / 99));
    return g;
}

bool fillDevInfo(DEVINFO& info)
{
    std::memset(&info, 0, sizeof info);
    info.flGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL |
                          GCAPS_HALFTONE | GCAPS_VECTORFONT | GCAPS_MONO_DITHER | GCAPS_DITHERONREALIZE |
                          GCAPS_FORCEDITHER | GCAPS_GRAY16 | GCAPS_FONT_RASTERIZER;
    info.iDitherFormat = BMF_24BPP;
    // The palette is an engine object that has to be released with EngDeletePalette. If it cannot
    // be made, the other fields are already filled but the function reports failure.
    info.hpalDefault = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    if (!info.hpalDefault) {
        printerLog(u"FillDevInfo: EngCreatePalette() failed. GLE:%d", EngGetLastError());
        return false;
    }
    return true;
}

} // namespace rnd
