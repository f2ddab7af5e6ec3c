/*
 * Classifies drawing records and raster codes and reads the variable-length parts of records:
 * point lists, groups of figures and region rectangles. The readers share one pattern: a count or
 * size is read from the record and tested against the record's length before memory is set aside
 * or elements are read, and a mismatch throws emf::EmfError. Coordinates come back as doubles,
 * whether they were stored in 16 or 32 bits.
 */
#include "outside/libVLMeta/page/PlayerRecords.h"

#include <string>

#include "platform/emf/RecordTypes.h"

namespace vlmeta::playrec {

// Record types outside the list give false, unknown numbers included, so a type has to be added
// here on purpose.
bool isSilentlySkipped(uint32_t type)
{
    switch (type) {
    case SETMITERLIMIT:
    case 16:   // SETMAPPERFLAGS
    case 48:   // SELECTPALETTE
    case 50:   // SETPALETTEENTRIES
    case 51:   // RESIZEPALETTE
    case 52:   // REALIZEPALETTE
    case 98:   // SETICMMODE
    case 100:  // SETCOLORSPACE
    case 101:  // DELETECOLORSPACE
    case 102:  // GLSRECORD
    case 103:  // GLSBOUNDEDRECORD
    case 104:  // PIXELFORMAT
    case 105:  // DRAWESCAPE
    case 107:  // NAMEDESCAPE
    case 110:  // SETICMPROFILEA
    case 111:  // SETICMPROFILEW
    case 112:  // SETLAYOUT
    case 115:  // SETLINKEDUFIS
    case 116:  // SETTEXTJUSTIFICATION
    case 117:  // COLORMATCHTOTARGETW
        return true;
    default:
        return false;
    }
}

// 0x00CC0020 shifted and masked gives 0xCC, hence SrcCopy; the topmost byte is masked off and has
// no influence.
std::optional<RasterOp> rasterOp(uint32_t rop)
{
    // The operation is the code's third byte; the low word only helps old drivers.
    switch ((rop >> 16) & 0xFF) {
    case 0xCC: return RasterOp::SrcCopy;
    case 0xEE: return RasterOp::SrcPaint;
    case 0x88: return RasterOp::SrcAnd;
    case 0x66: return RasterOp::SrcInvert;
    case 0x44: return RasterOp::SrcErase;
    case 0x33: return RasterOp::NotSrcCopy;
    case 0x11: return RasterOp::NotSrcErase;
    case 0xC0: return RasterOp::MergeCopy;
    case 0xBB: return RasterOp::MergePaint;
    case 0xF0: return RasterOp::PatCopy;
    case 0xFB: return RasterOp::PatPaint;
    case 0x5A: return RasterOp::PatInvert;
    case 0x55: return RasterOp::DstInvert;
    case 0x00: return RasterOp::Blackness;
    case 0xFF: return RasterOp::Whiteness;
    default: return std::nullopt;
    }
}

// Operations not listed count as reading the source, so a new one that does not must be added
// here. PatPaint is rightly absent: it combines the pattern with the source.
bool usesSource(RasterOp op)
{
    switch (op) {
    case RasterOp::PatCopy:
    case RasterOp::PatInvert:
    case RasterOp::DstInvert:
    case RasterOp::Blackness:
    case RasterOp::Whiteness:
        return false;
    default:
        return true;
    }
}

namespace {

void appendPoints(emf::ByteView record, size_t offset, size_t count, bool shortPoints, std::vector<emf::PointD>& out)
{
    const size_t size = shortPoints ? 4 : 8;
    if (!record.holds(offset, count * size))  // count is at most 2^32, so the product cannot overflow
        throw emf::EmfError(std::to_string(count) + " points reach past a record of " +
                            std::to_string(record.size()) + " bytes");
    // Comes after the bounds test, so a damaged count cannot request a huge amount of memory.
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + i * size;
        // The cast to int16_t restores the sign: 0xFFFE becomes -2, not 65534.
        if (shortPoints)
            out.push_back({static_cast<double>(static_cast<int16_t>(record.u16(at))),
                           static_cast<double>(static_cast<int16_t>(record.u16(at + 2)))});
        else
            out.push_back({static_cast<double>(record.i32(at)), static_cast<double>(record.i32(at + 4))});
    }
}

} // namespace

std::vector<emf::PointD> readPoints(emf::ByteView record, size_t countOffset, bool shortPoints)
{
    std::vector<emf::PointD> out;
    // The points follow the four-byte count directly: with the count at 24 they start at 28.
    appendPoints(record, countOffset + 4, record.u32(countOffset), shortPoints, out);
    return out;
}

std::vector<std::vector<emf::PointD>> readPolyPoints(emf::ByteView record, bool shortPoints)
{
    const size_t figures = record.u32(24);
    const size_t total = record.u32(28);
    // One four-byte count per figure starts here, and the points follow the last count. With two
    // figures they start at byte 40.
    const size_t countsAt = 32;
    if (!record.holds(countsAt, figures * 4))
        throw emf::EmfError(std::to_string(figures) + " figures reach past a record of " +
                            std::to_string(record.size()) + " bytes");
    size_t sum = 0;
    for (size_t i = 0; i < figures; ++i)
        sum += record.u32(countsAt + i * 4);
    // This equality keeps the slices below inside the list of all points. Counts of 3 and 4 need a
    // total of 7; the first figure then takes points 0 to 2 and the second 3 to 6.
    if (sum != total)
        throw emf::EmfError("the figures' point counts add up to " + std::to_string(sum) + ", not " +
                            std::to_string(total));
    std::vector<emf::PointD> all;
    appendPoints(record, countsAt + figures * 4, total, shortPoints, all);
    std::vector<std::vector<emf::PointD>> out(figures);
    size_t at = 0;
    for (size_t i = 0; i < figures; ++i) {
        const size_t n = record.u32(countsAt + i * 4);
        out[i].assign(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return out;
}

std::vector<RectD> readRegion(emf::ByteView record, size_t sizeOffset, size_t dataOffset)
{
    constexpr size_t headerSize = 32;
    const size_t bytes = record.u32(sizeOffset);
    // The minimum of 32 bytes ensures that the header fields read below lie inside the data.
    if (!record.holds(dataOffset, bytes) || bytes < headerSize)
        throw emf::EmfError("region data of " + std::to_string(bytes) + " bytes does not fit a record of " +
                            std::to_string(record.size()) + " bytes");
    const emf::ByteView data = record.sub(dataOffset, bytes);
    const size_t count = data.u32(8);
    // The header states its own length, and the rectangles start after it even if it is longer
    // than 32 bytes. Each takes 16 bytes, so two behind a 32-byte header need 64 bytes of data.
    if (data.u32(0) < headerSize || !data.holds(data.u32(0), count * 16))
        throw emf::EmfError(std::to_string(count) + " region rectangles reach past the record");
    std::vector<RectD> rects;
    rects.reserve(count);
    for (size_t i = 0, at = data.u32(0); i < count; ++i, at += 16)
        rects.push_back(RectD{static_cast<double>(data.i32(at)), static_cast<double>(data.i32(at + 4)),
                              static_cast<double>(data.i32(at + 8)), static_cast<double>(data.i32(at + 12))});
    return rects;
}

} // namespace vlmeta::playrec
