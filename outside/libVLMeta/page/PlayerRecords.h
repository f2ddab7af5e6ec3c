#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "outside/libVLMeta/page/Canvas.h"
#include "platform/emf/ByteView.h"

// Record numbers and tables of the drawing records, and their checked readers.
namespace vlmeta::playrec {

constexpr uint32_t POLYBEZIER = 2, POLYGON = 3, POLYLINE = 4, POLYBEZIERTO = 5, POLYLINETO = 6,
                   POLYPOLYLINE = 7, POLYPOLYGON = 8;
constexpr uint32_t OFFSETCLIPRGN = 26, EXCLUDECLIPRECT = 29, INTERSECTCLIPRECT = 30;
constexpr uint32_t ANGLEARC = 41, ELLIPSE = 42, RECTANGLE = 43, ROUNDRECT = 44, ARC = 45, CHORD = 46, PIE = 47;
constexpr uint32_t LINETO = 54, ARCTO = 55, POLYDRAW = 56, SETMITERLIMIT = 58;
constexpr uint32_t BEGINPATH = 59, ENDPATH = 60, CLOSEFIGURE = 61, FILLPATH = 62, STROKEANDFILLPATH = 63,
                   STROKEPATH = 64, FLATTENPATH = 65, WIDENPATH = 66, SELECTCLIPPATH = 67, ABORTPATH = 68;
constexpr uint32_t FILLRGN = 71, FRAMERGN = 72, INVERTRGN = 73, PAINTRGN = 74, EXTSELECTCLIPRGN = 75;
constexpr uint32_t BITBLT = 76, STRETCHBLT = 77;
constexpr uint32_t POLYBEZIER16 = 85, POLYGON16 = 86, POLYLINE16 = 87, POLYBEZIERTO16 = 88, POLYLINETO16 = 89,
                   POLYPOLYLINE16 = 90, POLYPOLYGON16 = 91, POLYDRAW16 = 92;
constexpr uint32_t ALPHABLEND = 114;

// Records of the page that change nothing this player draws (palettes, colour
// management, pixel format, layout and mapper flags).
bool isSilentlySkipped(uint32_t type);

// The named raster operation of a ROP3 code; none for the other 241.
std::optional<RasterOp> rasterOp(uint32_t rop);
// The operation reads a source bitmap.
bool usesSource(RasterOp op);

// The count at `countOffset` and the points after it (32-bit or 16-bit pairs). Throws
// emf::EmfError when the points reach past the record.
std::vector<emf::PointD> readPoints(emf::ByteView record, size_t countOffset, bool shortPoints);
// The figures of a poly-poly record. Throws emf::EmfError when the counts disagree with
// each other or reach past the record.
std::vector<std::vector<emf::PointD>> readPolyPoints(emf::ByteView record, bool shortPoints);

// The rectangles of the region data whose byte count is at `sizeOffset` and whose data
// starts at `dataOffset`. Throws emf::EmfError when the data or its rectangles reach past
// the record or the header is damaged.
std::vector<RectD> readRegion(emf::ByteView record, size_t sizeOffset, size_t dataOffset);

} // namespace vlmeta::playrec
