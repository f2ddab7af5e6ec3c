#pragma once

#include <cstdint>

#include "platform/emf/ByteView.h"

namespace emf {

struct RectL {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct SizeL {
    int32_t cx = 0, cy = 0;
};

// The page header. `declaredBytes` and `declaredRecords` are kept as written but are
// never used to walk the page: a compressed page keeps the byte count of its input
// after its records were rewritten, so only the records' own sizes can be trusted.
struct Header {
    uint32_t size = 0;        // record size of the header itself
    RectL bounds;             // device units
    RectL frame;              // 0.01 mm
    SizeL device;             // reference device, pixels
    SizeL millimeters;        // reference device, mm
    SizeL micrometers;        // from the header when it carries them, else millimeters * 1000
    bool hasMicrometers = false;
    uint32_t declaredBytes = 0;
    uint32_t declaredRecords = 0;

    // Size of one device pixel in 0.01 mm.
    double hundredthsMmPerPixelX() const { return micrometers.cx / 10.0 / device.cx; }
    double hundredthsMmPerPixelY() const { return micrometers.cy / 10.0 / device.cy; }
};

// Reads the header at the start of `page`. Throws EmfError when the first record is not a
// header (type 1, signature " EMF"), is shorter than 88 bytes, not a multiple of four,
// larger than the page, or names a reference device without a positive size.
Header readHeader(ByteView page);

} // namespace emf
