/*
 * Builds the bitmap and the destination rectangle for one image from its pixels and three device
 * corners. placeImage rounds the bounding box of the corners first, then takes one of two paths.
 * An upright image keeps its own pixel count and is only mirrored where its corners run backwards,
 * with 1-bit pixels staying 1-bit. Any other image is sampled backwards, from each bitmap pixel to
 * the image pixel under it, and returns its outline as well. No state is kept between calls.
 */
#include "printer/platform/pdf/ImagePlacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pdf {
namespace {

// The resampled bitmap of a turned image stays below this many pixels (a page at 600 dpi
// holds about 35 million): as many as an upright colour image is read into.
constexpr double kMostResampledPixels = MOST_IMAGE_BYTES / 3.0;

// Mirrored images pass too, since only the directions of the edges count. A quarter turn fails, as
// its rows run down the page, and is resampled.
bool upright(const ImageCorners& c)
{
    constexpr double kTolerance = 1e-6;
    return std::abs(c.rowEnd.y - c.origin.y) < kTolerance && std::abs(c.columnEnd.x - c.origin.x) < kTolerance;
}

// Writes the pixel's blue, green and red.
void copyPixel(const ImagePixels& image, int column, int row, std::uint8_t* out)
{
    // Nothing is checked here: column and row must already lie inside the image.
    const std::uint8_t* line = image.bits.data() + static_cast<std::size_t>(row) * image.stride();
    if (image.bitsPerPixel != 1) {
        std::memcpy(out, line + 3 * static_cast<std::size_t>(column), 3);
        return;
    }
    // Column 10 is in byte 1, shifted down by 5. The palette's low byte is blue, so the bytes go
    // out lowest first.
    const std::uint32_t rgb = image.palette[(line[column / 8] >> (7 - column % 8)) & 1];
    out[0] = static_cast<std::uint8_t>(rgb);
    out[1] = static_cast<std::uint8_t>(rgb >> 8);
    out[2] = static_cast<std::uint8_t>(rgb >> 16);
}

// An upright 1-bit image as a 1-bit bitmap, rows and columns in page order.
PlacedImage placeBilevel(const ImagePixels& image, const RECTL& destination, bool flipRows, bool flipColumns)
{
    PlacedImage placed{gdi::Bitmap(BMF_1BPP, image.width, image.height, true), {image.palette[0], image.palette[1]},
                       destination, {}};
    const std::size_t stride = static_cast<std::size_t>(placed.bitmap.lDelta);
    for (int row = 0; row < image.height; ++row) {
        const std::uint8_t* in = image.bits.data() + image.stride() * static_cast<std::size_t>(row);
        std::uint8_t* out =
            placed.bitmap.bits().data() + stride * static_cast<std::size_t>(flipRows ? image.height - 1 - row : row);
        if (!flipColumns) {
            // Whole bytes are copied, so the unused bits at a row's end come along.
            std::memcpy(out, in, image.stride());
            continue;
        }
        // Only set bits are written, so this relies on the bitmap starting as zeros.
        for (int column = 0; column < image.width; ++column)
            if ((in[column / 8] >> (7 - column % 8)) & 1) {
                // In a row 10 pixels wide, column 0 lands at 9: byte 1, mask 0x40.
                const int to = image.width - 1 - column;
                out[to / 8] = static_cast<std::uint8_t>(out[to / 8] | (0x80 >> (to % 8)));
            }
    }
    return placed;
}

} // namespace

std::optional<PlacedImage> placeImage(const ImagePixels& image, const ImageCorners& c)
{
    const Point far{c.rowEnd.x + c.columnEnd.x - c.origin.x, c.rowEnd.y + c.columnEnd.y - c.origin.y};
    const auto [left, right] = std::minmax({c.origin.x, c.rowEnd.x, c.columnEnd.x, far.x});
    const auto [top, bottom] = std::minmax({c.origin.y, c.rowEnd.y, c.columnEnd.y, far.y});
    const RECTL destination{static_cast<LONG>(std::lround(left)), static_cast<LONG>(std::lround(top)),
                            static_cast<LONG>(std::lround(right)), static_cast<LONG>(std::lround(bottom))};
    // Tested after rounding: an image from 10.1 to 10.4 has both edges at 10 and is dropped, one
    // from 10.4 to 10.6 keeps a pixel.
    if (destination.right <= destination.left || destination.bottom <= destination.top || image.width <= 0 ||
        image.height <= 0)
        return std::nullopt;

    if (upright(c)) {
        // Rows and columns in the order they land on the page.
        const bool flipRows = c.columnEnd.y < c.origin.y;
        const bool flipColumns = c.rowEnd.x < c.origin.x;
        if (image.bitsPerPixel == 1)
            return placeBilevel(image, destination, flipRows, flipColumns);
        PlacedImage placed{gdi::Bitmap(BMF_24BPP, image.width, image.height, true), {}, destination, {}};
        const std::size_t stride = static_cast<std::size_t>(placed.bitmap.lDelta);
        for (int row = 0; row < image.height; ++row) {
            std::uint8_t* out =
                placed.bitmap.bits().data() + stride * static_cast<std::size_t>(flipRows ? image.height - 1 - row : row);
            for (int column = 0; column < image.width; ++column)
                copyPixel(image, column, row,
                          out + 3 * static_cast<std::size_t>(flipColumns ? image.width - 1 - column : column));
        }
        return placed;
    }

    // One bitmap pixel as large as the image's smaller pixel side, so that the image keeps its
    // detail without growing to device resolution.
    const double across = std::hypot(c.rowEnd.x - c.origin.x, c.rowEnd.y - c.origin.y) / image.width;
    const double down = std::hypot(c.columnEnd.x - c.origin.x, c.columnEnd.y - c.origin.y) / image.height;
    // Never finer than the device: at 4 device pixels across and 2 down, pixel is 2; at 0.5 it is
    // 1.
    double pixel = std::max(std::min(across, down), 1.0);
    const double boxWidth = destination.right - destination.left, boxHeight = destination.bottom - destination.top;
    // A box of 5000 by 7000 raises pixel to about 3.54, which gives a bitmap of 1414 by 1979.
    pixel = std::max(pixel, std::sqrt(boxWidth * boxHeight / kMostResampledPixels));
    const LONG width = std::max<LONG>(1, static_cast<LONG>(std::ceil(boxWidth / pixel)));
    const LONG height = std::max<LONG>(1, static_cast<LONG>(std::ceil(boxHeight / pixel)));

    // Device point → image fraction (u along the rows, v down the columns).
    const double ax = c.rowEnd.x - c.origin.x, ay = c.rowEnd.y - c.origin.y;
    const double bx = c.columnEnd.x - c.origin.x, by = c.columnEnd.y - c.origin.y;
    // The signed area of the parallelogram. It is negative for a mirrored image, which the
    // divisions below cancel out; near zero the corners lie on one line and there is nothing to
    // invert.
    const double determinant = ax * by - ay * bx;
    if (std::abs(determinant) < 1e-9)
        return std::nullopt;
    // Pixels the loop skips stay 0xFF. The corners go round the edge in order, so the outline does
    // not cross itself.
    PlacedImage placed{gdi::Bitmap(BMF_24BPP, width, height, true, 0xFF), {}, destination,
                       {{c.origin, c.rowEnd, far, c.columnEnd}}};
    const std::size_t stride = static_cast<std::size_t>(placed.bitmap.lDelta);
    for (LONG row = 0; row < height; ++row) {
        // Samples at pixel centres: with boxHeight 30 and height 10, row 0 reads 1.5 device pixels
        // below the top.
        const double y = destination.top + (row + 0.5) * boxHeight / height - c.origin.y;
        std::uint8_t* out = placed.bitmap.bits().data() + stride * static_cast<std::size_t>(row);
        for (LONG column = 0; column < width; ++column) {
            const double x = destination.left + (column + 0.5) * boxWidth / width - c.origin.x;
            // Solves (x, y) = u * a + v * b. For a quarter turn with a = (0, 100) and b = (-50, 0)
            // the determinant is 5000, and the offset (-25, 10) gives u = 0.1, v = 0.5.
            const double u = (x * by - y * bx) / determinant, v = (ax * y - ay * x) / determinant;
            if (u < 0 || u >= 1 || v < 0 || v >= 1)
                continue;  // outside the image: the clip keeps it off the page
            // Takes the nearest pixel without blending: u = 0.1 of 200 columns is column 20. The
            // minimum holds the index inside the image however the product rounds.
            const int sourceColumn = std::min(image.width - 1, static_cast<int>(u * image.width));
            const int sourceRow = std::min(image.height - 1, static_cast<int>(v * image.height));
            copyPixel(image, sourceColumn, sourceRow, out + 3 * static_cast<std::size_t>(column));
        }
    }
    return placed;
}

} // namespace pdf
