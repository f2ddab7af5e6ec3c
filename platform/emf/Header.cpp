/*
 * Reads the page header and checks it before anything is derived from it. Size checks come first,
 * so the fixed offsets are read only from a header long enough to hold them, and the reference
 * device ends up with positive pixel and micrometre sizes.
 */
#include "platform/emf/Header.h"

#include "platform/emf/RecordTypes.h"

namespace emf {
namespace {

RectL rectAt(ByteView v, size_t offset)
{
    return RectL{v.i32(offset), v.i32(offset + 4), v.i32(offset + 8), v.i32(offset + 12)};
}
SizeL sizeAt(ByteView v, size_t offset)
{
    return SizeL{v.i32(offset), v.i32(offset + 4)};
}

} // namespace

Header readHeader(ByteView page)
{
    if (page.size() < HEADER_MIN_SIZE)
        throw EmfError("page of " + std::to_string(page.size()) + " bytes is too short for a header");
    if (page.u32(0) != rec::HEADER)
        throw EmfError("page does not start with a header record");
    Header h;
    h.size = page.u32(4);
    if (h.size < HEADER_MIN_SIZE || h.size % 4 != 0)
        throw EmfError("header size " + std::to_string(h.size) + " is invalid");
    if (h.size > page.size())
        throw EmfError("header size " + std::to_string(h.size) + " is larger than the page of " +
                       std::to_string(page.size()) + " bytes");
    // Narrows the view to the header, so field reads cannot run on into the next record.
    const ByteView v = page.sub(0, h.size);
    if (v.u32(40) != HEADER_SIGNATURE)
        throw EmfError("header signature is missing");
    h.bounds = rectAt(v, 8);
    h.frame = rectAt(v, 24);
    h.declaredBytes = v.u32(48);
    h.declaredRecords = v.u32(52);
    h.device = sizeAt(v, 72);
    h.millimeters = sizeAt(v, 80);
    if (h.size >= HEADER_MICROMETERS_SIZE) {
        h.micrometers = sizeAt(v, 100);
        h.hasMicrometers = h.micrometers.cx > 0 && h.micrometers.cy > 0;
    }
    // Also reached when the micrometre fields are present but not positive. The limit of INT32_MAX
    // / 1000 keeps the multiplication from overflowing; 320 mm becomes 320000.
    if (!h.hasMicrometers) {
        if (h.millimeters.cx <= 0 || h.millimeters.cy <= 0 || h.millimeters.cx > INT32_MAX / 1000 ||
            h.millimeters.cy > INT32_MAX / 1000)
            throw EmfError("header names no reference device size in millimetres");
        h.micrometers = SizeL{h.millimeters.cx * 1000, h.millimeters.cy * 1000};
    }
    // Header divides by these sizes to get the size of a pixel.
    if (h.device.cx <= 0 || h.device.cy <= 0)
        throw EmfError("header names no reference device size in pixels");
    return h;
}

} // namespace emf
