#pragma once
// An image's pixels placed on the device as the engine hands them to a driver that draws
// bitmaps only into rectangles: an upright image as it is (rows and columns in page order),
// a turned or skewed one resampled into a bitmap of its bounding box, to be drawn through
// its parallelogram as clip (what the engine does for a parallelogram blit the driver does
// not take itself).

#include "printer/platform/pdf/ClipRegion.h"

#include "printer/platform/engine/EngineObjects.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdf {

// An image is read into at most this many bytes of pixels, whatever size it declares: a colour
// image over a whole A4 page keeps about 170 dpi, a bilevel one the device's 600.
constexpr std::size_t MOST_IMAGE_BYTES = std::size_t{8} << 20;

// Pixels in the image's own order (first row first), rows of stride() bytes: 3 bytes a pixel
// (blue, green, red), or 1 bit (the first pixel in the top bit) that picks one of the two
// colours of the palette (0xRRGGBB), as a bilevel scan keeps its pixels.
struct ImagePixels {
    int width = 0, height = 0;
    int bitsPerPixel = 24;
    std::array<std::uint32_t, 2> palette{0x000000, 0xFFFFFF};
    std::vector<std::uint8_t> bits;

    std::size_t stride() const
    {
        return bitsPerPixel == 1 ? (static_cast<std::size_t>(width) + 7) / 8 : static_cast<std::size_t>(width) * 3;
    }
    // Room for the pixels, every byte `fill`.
    void allocate(std::uint8_t fill) { bits.assign(stride() * static_cast<std::size_t>(height), fill); }
};

// Where the image lands, in device pixels: the outer corners of its first row's first
// pixel, of that row's far end, and of its last row's first pixel.
struct ImageCorners {
    Point origin, rowEnd, columnEnd;
};

struct PlacedImage {
    gdi::Bitmap bitmap;
    // The colours of a 1-bit bitmap's two values, as the engine's colour translation gives them.
    std::vector<ULONG> palette;
    RECTL destination;
    // For a turned or skewed image: the parallelogram it covers, which must clip the blit.
    std::vector<Polygon> outline;
};

// Nothing when the image covers no whole pixel of the device. A turned 1-bit image is
// resampled in colour.
std::optional<PlacedImage> placeImage(const ImagePixels& image, const ImageCorners& corners);

} // namespace pdf
