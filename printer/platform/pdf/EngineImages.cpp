// The image calls of the output device: pixels read through poppler's colour maps straight
// into the size the page shows them at (never the size an image declares), placed on the
// device and blitted, masks as AND and OR blits.
#include "printer/platform/pdf/EngineOutputDev.h"

#include <GfxState.h>
#include <Stream.h>

#include <algorithm>
#include <cmath>

namespace pdf {
namespace {

// The stretch mode that keeps whole source pixels rather than blending them.
constexpr ULONG kColorOnColor = 3;
constexpr ROP4 kSourceCopy = 0xCCCC, kSourceAnd = 0x8888, kSourcePaint = 0xEEEE;

struct Grid {
    int width = 1, height = 1;
};

// The grid an image of `width` × `height` is read into: as many pixels as the device shows of
// it (never more than the image has), within MOST_IMAGE_BYTES at `bitsPerPixel`.
Grid gridOf(GfxState* state, int width, int height, int bitsPerPixel)
{
    double x0, y0, x1, y1, x2, y2;
    state->transform(0, 1, &x0, &y0);
    state->transform(1, 1, &x1, &y1);
    state->transform(0, 0, &x2, &y2);
    // NaN and infinite extents end at the image's own size.
    const auto side = [](double device, int own) {
        return std::min(static_cast<double>(own), std::max(1.0, std::ceil(device)));
    };
    double w = side(std::hypot(x1 - x0, y1 - y0), width), h = side(std::hypot(x2 - x0, y2 - y0), height);
    const double bytes = w * h * bitsPerPixel / 8;
    if (bytes > static_cast<double>(MOST_IMAGE_BYTES)) {
        const double shrink = std::sqrt(static_cast<double>(MOST_IMAGE_BYTES) / bytes);
        w = std::max(1.0, std::floor(w * shrink));
        h = std::max(1.0, std::floor(h * shrink));
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

// Reads an image's rows into `grid`, `channels` bytes a pixel, each grid pixel the average of
// the image's pixels under it (or the one pixel it lies in, where the grid is finer):
// `readRow(values)` fills the next source row (width × channels bytes) and says false when the
// data ends (the rest of the grid is then left as it is); `takeRow(row, values)` gets each grid
// row in turn. Only a row of each is held at a time.
template <class ReadRow, class TakeRow>
void reduceInto(int width, int height, Grid grid, int channels, ReadRow readRow, TakeRow takeRow)
{
    const std::size_t n = static_cast<std::size_t>(channels);
    const auto spanOf = [](int index, int cells, int source) {
        const int first = static_cast<int>(static_cast<std::int64_t>(index) * source / cells);
        const int end = static_cast<int>(static_cast<std::int64_t>(index + 1) * source / cells);
        return std::pair<int, int>{first, std::max(first + 1, end)};
    };
    std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(grid.width));
    for (int x = 0; x < grid.width; ++x)
        columns[static_cast<std::size_t>(x)] = spanOf(x, grid.width, width);
    std::vector<std::uint8_t> values(static_cast<std::size_t>(width) * n);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(grid.width) * n);
    std::vector<std::uint8_t> averages(sums.size());
    int nextRow = 0;
    for (int row = 0; row < grid.height; ++row) {
        const auto [first, end] = spanOf(row, grid.height, height);
        if (end > nextRow) {
            std::fill(sums.begin(), sums.end(), 0);
            std::uint64_t rows = 0;
            for (; nextRow < end; ++nextRow) {
                if (!readRow(values))
                    return;
                if (nextRow < first)
                    continue;
                ++rows;
                for (std::size_t x = 0; x < columns.size(); ++x)
                    for (int from = columns[x].first; from < columns[x].second; ++from)
                        for (std::size_t c = 0; c < n; ++c)
                            sums[x * n + c] += values[static_cast<std::size_t>(from) * n + c];
            }
            for (std::size_t x = 0; x < columns.size(); ++x) {
                const std::uint64_t count = rows * static_cast<std::uint64_t>(columns[x].second - columns[x].first);
                for (std::size_t c = 0; c < n; ++c)
                    averages[x * n + c] = static_cast<std::uint8_t>((sums[x * n + c] + count / 2) / count);
            }
        }
        // A grid finer than the image repeats the row it lies in.
        takeRow(row, averages.data());
    }
}

// A 1-bit image's pixels at 24 bits.
ImagePixels inColour(const ImagePixels& bilevel)
{
    ImagePixels pixels{bilevel.width, bilevel.height, 24, {}, {}};
    pixels.allocate(0);
    for (int row = 0; row < bilevel.height; ++row) {
        const std::uint8_t* in = bilevel.bits.data() + bilevel.stride() * static_cast<std::size_t>(row);
        std::uint8_t* out = pixels.bits.data() + pixels.stride() * static_cast<std::size_t>(row);
        for (int x = 0; x < bilevel.width; ++x, out += 3) {
            const std::uint32_t rgb = bilevel.palette[(in[x / 8] >> (7 - x % 8)) & 1];
            out[0] = static_cast<std::uint8_t>(rgb);
            out[1] = static_cast<std::uint8_t>(rgb >> 8);
            out[2] = static_cast<std::uint8_t>(rgb >> 16);
        }
    }
    return pixels;
}

bool bilevel(GfxImageColorMap* colorMap)
{
    return colorMap->getNumPixelComps() == 1 && colorMap->getBits() == 1;
}

std::uint32_t rgbOf(GfxImageColorMap* colorMap, unsigned char sample)
{
    GfxRGB rgb;
    colorMap->getRGB(&sample, &rgb);
    return static_cast<std::uint32_t>(colToByte(rgb.r)) << 16 | static_cast<std::uint32_t>(colToByte(rgb.g)) << 8 |
           colToByte(rgb.b);
}

// An image's pixels in `grid`: a bilevel image (one component of one bit) keeps a bit a
// pixel, a sample that is mostly 1 over its area reading as 1; any other 24 bits.
ImagePixels readPixels(Stream* str, int width, int height, GfxImageColorMap* colorMap, Grid grid)
{
    ImagePixels pixels{grid.width, grid.height, bilevel(colorMap) ? 1 : 24, {}, {}};
    const int components = colorMap->getNumPixelComps();
    ImageStream image(str, width, components, colorMap->getBits());
    image.reset();
    if (pixels.bitsPerPixel == 1) {
        pixels.palette = {rgbOf(colorMap, 0), rgbOf(colorMap, 1)};
        pixels.allocate(0);
        reduceInto(
            width, height, grid, 1,
            [&](std::vector<std::uint8_t>& values) {
                const unsigned char* line = image.getLine();
                if (!line)
                    return false;
                for (int x = 0; x < width; ++x)
                    values[static_cast<std::size_t>(x)] = line[x] ? 0xFF : 0;
                return true;
            },
            [&](int row, const std::uint8_t* averages) {
                std::uint8_t* out = pixels.bits.data() + pixels.stride() * static_cast<std::size_t>(row);
                for (int x = 0; x < grid.width; ++x)
                    if (averages[x] >= 0x80)
                        out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
            });
    } else {
        pixels.allocate(0);
        std::vector<unsigned int> rgbLine(colorMap->useRGBLine() ? static_cast<std::size_t>(width) : 0);
        reduceInto(
            width, height, grid, 3,
            [&](std::vector<std::uint8_t>& values) {
                unsigned char* line = image.getLine();
                if (!line)
                    return false;
                if (!rgbLine.empty())
                    colorMap->getRGBLine(line, rgbLine.data(), width);
                for (int x = 0; x < width; ++x) {
                    std::uint32_t rgb;
                    if (!rgbLine.empty()) {
                        rgb = rgbLine[static_cast<std::size_t>(x)];
                    } else {
                        GfxRGB c;
                        colorMap->getRGB(line + static_cast<std::size_t>(x) * components, &c);
                        rgb = static_cast<std::uint32_t>(colToByte(c.r)) << 16 |
                              static_cast<std::uint32_t>(colToByte(c.g)) << 8 | colToByte(c.b);
                    }
                    std::uint8_t* v = values.data() + static_cast<std::size_t>(x) * 3;
                    v[0] = static_cast<std::uint8_t>(rgb);
                    v[1] = static_cast<std::uint8_t>(rgb >> 8);
                    v[2] = static_cast<std::uint8_t>(rgb >> 16);
                }
                return true;
            },
            [&](int row, const std::uint8_t* averages) {
                std::copy_n(averages, pixels.stride(),
                            pixels.bits.data() + pixels.stride() * static_cast<std::size_t>(row));
            });
    }
    image.close();
    return pixels;
}

// A mask's samples as a bit a pixel of `grid` (1: painted, where the mask's own pixels mostly
// paint): `paints(sample line, column)` says whether one of the mask's pixels paints.
template <class Paints>
ImagePixels readMask(Stream* str, int maskWidth, int maskHeight, int components, int bits, Grid grid, Paints paints)
{
    ImagePixels painted{grid.width, grid.height, 1, {0xFFFFFF, 0x000000}, {}};
    painted.allocate(0);
    ImageStream mask(str, maskWidth, components, bits);
    mask.reset();
    reduceInto(
        maskWidth, maskHeight, grid, 1,
        [&](std::vector<std::uint8_t>& values) {
            const unsigned char* line = mask.getLine();
            if (!line)
                return false;
            for (int x = 0; x < maskWidth; ++x)
                values[static_cast<std::size_t>(x)] = paints(line, x) ? 0xFF : 0;
            return true;
        },
        [&](int row, const std::uint8_t* averages) {
            std::uint8_t* out = painted.bits.data() + painted.stride() * static_cast<std::size_t>(row);
            for (int x = 0; x < grid.width; ++x)
                if (averages[x] >= 0x80)
                    out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
        });
    mask.close();
    return painted;
}

bool paintedAt(const ImagePixels& painted, std::size_t column, std::size_t row)
{
    return (painted.bits[row * painted.stride() + column / 8] >> (7 - column % 8)) & 1;
}

bool drawable(int width, int height) { return width > 0 && height > 0; }

} // namespace

void EngineOutputDev::blitImage(GfxState* state, const ImagePixels& pixels, ROP4 rop)
{
    // The image fills the unit square of its space: (0,1) is its first row's left end.
    ImageCorners corners;
    state->transform(0, 1, &corners.origin.x, &corners.origin.y);
    state->transform(1, 1, &corners.rowEnd.x, &corners.rowEnd.y);
    state->transform(0, 0, &corners.columnEnd.x, &corners.columnEnd.y);
    auto placed = placeImage(pixels, corners);
    if (!placed)
        return;

    std::optional<gdi::Clip> clip;
    if (placed->outline.empty()) {
        clip = currentClip();
    } else {
        const ClipRegion page = clip_;
        clip_.intersect(std::move(placed->outline), ++clipIds_);
        clip = currentClip();
        const bool nothingShows = clip_.empty();
        clip_ = page;
        if (nothingShows)
            return;
    }
    std::optional<gdi::Xlate> palette;
    if (!placed->palette.empty())
        palette.emplace(placed->palette);
    XLATEOBJ* xlate = palette ? &*palette : nullptr;
    RECTL source{0, 0, placed->bitmap.sizlBitmap.cx, placed->bitmap.sizlBitmap.cy};
    if (rop == kSourceCopy)
        check(driver_.fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(device_.surface(), &placed->bitmap, nullptr,
                                                                  clip ? &*clip : nullptr, xlate, nullptr, nullptr,
                                                                  &placed->destination, &source, nullptr,
                                                                  kColorOnColor),
              "DrvStretchBlt");
    else
        check(driver_.fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP)(
                  device_.surface(), &placed->bitmap, nullptr, clip ? &*clip : nullptr, xlate, nullptr, nullptr,
                  &placed->destination, &source, nullptr, kColorOnColor, nullptr, rop),
              "DrvStretchBltROP");
}

void EngineOutputDev::blitMasked(GfxState* state, ImagePixels image, const ImagePixels& painted)
{
    // Black where the image paints, white elsewhere, ANDed: the painted area turns black.
    // Then the image, black outside the painted area, ORed over it.
    blitImage(state, painted, kSourceAnd);
    if (image.bitsPerPixel == 1) {
        // A stencil: its colour where it paints, black elsewhere.
        blitImage(state, ImagePixels{painted.width, painted.height, 1, {0x000000, image.palette[1]}, painted.bits},
                  kSourcePaint);
        return;
    }
    for (int row = 0; row < image.height; ++row) {
        std::uint8_t* line = image.bits.data() + image.stride() * static_cast<std::size_t>(row);
        for (int column = 0; column < image.width; ++column)
            if (!paintedAt(painted, static_cast<std::size_t>(column), static_cast<std::size_t>(row)))
                std::fill_n(line + 3 * static_cast<std::size_t>(column), 3, 0);
    }
    blitImage(state, image, kSourcePaint);
}

void EngineOutputDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                GfxImageColorMap* colorMap, bool interpolate, const int* maskColors, bool inlineImg)
{
    flushDrawing();
    if (!drawable(width, height) || !colorMap || !colorMap->isOk() || clip_.empty())
        // The base device still reads an inline image's data past, or the rest of the
        // content stream would be read from inside it.
        return OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
    const Grid grid = gridOf(state, width, height, bilevel(colorMap) ? 1 : 24);
    blitImage(state, readPixels(str, width, height, colorMap, grid), kSourceCopy);
}

void EngineOutputDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                                   bool interpolate, bool inlineImg)
{
    flushDrawing();
    if (!drawable(width, height) || clip_.empty())
        return OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    // The fill colour wherever the mask paints: a sample of 0 paints unless the mask is inverted.
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    const std::uint32_t colour = static_cast<std::uint32_t>(colToByte(rgb.r)) << 16 |
                                 static_cast<std::uint32_t>(colToByte(rgb.g)) << 8 | colToByte(rgb.b);
    const Grid grid = gridOf(state, width, height, 1);
    auto painted = readMask(str, width, height, 1, 1, grid,
                            [invert](const unsigned char* line, int x) { return (line[x] != 0) == invert; });
    blitMasked(state, ImagePixels{grid.width, grid.height, 1, {0x000000, colour}, {}}, painted);
}

void EngineOutputDev::drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                     GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                                     int maskHeight, bool maskInvert, bool maskInterpolate)
{
    flushDrawing();
    if (!drawable(width, height) || !drawable(maskWidth, maskHeight) || !colorMap || !colorMap->isOk() ||
        clip_.empty())
        return OutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
                                          maskHeight, maskInvert, maskInterpolate);
    // Image and mask in the image's grid, in colour: the mask cuts the image's pixels.
    const Grid grid = gridOf(state, width, height, 24);
    ImagePixels pixels = readPixels(str, width, height, colorMap, grid);
    if (pixels.bitsPerPixel == 1)
        pixels = inColour(pixels);
    auto painted = readMask(maskStr, maskWidth, maskHeight, 1, 1, grid,
                            [maskInvert](const unsigned char* line, int x) { return (line[x] != 0) == maskInvert; });
    blitMasked(state, std::move(pixels), painted);
}

void EngineOutputDev::drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                         GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                                         int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate)
{
    flushDrawing();
    if (!drawable(width, height) || !drawable(maskWidth, maskHeight) || !colorMap || !colorMap->isOk() ||
        !maskColorMap || !maskColorMap->isOk() || clip_.empty())
        return OutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr,
                                              maskWidth, maskHeight, maskColorMap, maskInterpolate);
    const Grid grid = gridOf(state, width, height, 24);
    ImagePixels pixels = readPixels(str, width, height, colorMap, grid);
    if (pixels.bitsPerPixel == 1)
        pixels = inColour(pixels);
    const int components = maskColorMap->getNumPixelComps();
    auto painted = readMask(maskStr, maskWidth, maskHeight, components, maskColorMap->getBits(), grid,
                            [maskColorMap, components](const unsigned char* line, int x) {
                                GfxGray alpha;
                                maskColorMap->getGray(line + static_cast<std::size_t>(x) * components, &alpha);
                                return alpha >= gfxColorComp1 / 2;
                            });
    blitMasked(state, std::move(pixels), painted);
}

} // namespace pdf
