#pragma once
// An image's pixels placed on the device as the engine hands them to a driver that draws
// bitmaps only into rectangles: an upright image as it is (rows and columns in page order),
// a turned or skewed one resampled into a bitmap of its bounding box, to be drawn through
// its parallelogram as clip (what the engine does for a parallelogram blit the driver does
// not take itself).

#include "printer/platform/pdf/ClipRegion.h"

#include "printer/platform/engine/EngineObjects.h"

#include <cstdint>
#include <vector>

namespace pdf {

// Pixels in the image's own order (first row first), 3 bytes each: blue, green, red.
struct ImagePixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;
};

// Where the image lands, in device pixels: the outer corners of its first row's first
// pixel, of that row's far end, and of its last row's first pixel.
struct ImageCorners {
    Point origin, rowEnd, columnEnd;
};

struct PlacedImage {
    gdi::Bitmap bitmap;
    RECTL destination;
    // For a turned or skewed image: the parallelogram it covers, which must clip the blit.
    std::vector<Polygon> outline;
};

// Nothing when the image covers no whole pixel of the device.
std::optional<PlacedImage> placeImage(const ImagePixels& image, const ImageCorners& corners);

} // namespace pdf
