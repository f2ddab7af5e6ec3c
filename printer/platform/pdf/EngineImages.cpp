// The image calls of the output device: pixels read through poppler's colour maps, placed on
// the device and blitted, masks as AND and OR blits.
#include "printer/platform/pdf/EngineOutputDev.h"

#include <GfxState.h>
#include <Stream.h>

#include <algorithm>

namespace pdf {
namespace {

// The stretch mode that keeps whole source pixels rather than blending them.
constexpr ULONG kColorOnColor = 3;
constexpr ROP4 kSourceCopy = 0xCCCC, kSourceAnd = 0x8888, kSourcePaint = 0xEEEE;

ImagePixels readPixels(Stream* str, int width, int height, GfxImageColorMap* colorMap)
{
    ImagePixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    ImageStream image(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
    image.reset();
    for (int row = 0; row < height; ++row) {
        const unsigned char* line = image.getLine();
        if (!line)
            break;
        std::uint8_t* out = pixels.bgr.data() + static_cast<std::size_t>(row) * width * 3;
        for (int column = 0; column < width; ++column, out += 3) {
            GfxRGB rgb;
            colorMap->getRGB(line + static_cast<std::size_t>(column) * colorMap->getNumPixelComps(), &rgb);
            out[0] = colToByte(rgb.b);
            out[1] = colToByte(rgb.g);
            out[2] = colToByte(rgb.r);
        }
    }
    image.close();
    return pixels;
}

// A mask's samples as `painted` per pixel of an image of `width` × `height`: `paints(sample
// line, column)` says whether the mask's own pixel paints.
template <class Paints>
std::vector<bool> readMask(Stream* str, int maskWidth, int maskHeight, int components, int bits, int width,
                           int height, Paints paints)
{
    std::vector<std::vector<bool>> rows(static_cast<std::size_t>(maskHeight),
                                        std::vector<bool>(static_cast<std::size_t>(maskWidth), false));
    ImageStream mask(str, maskWidth, components, bits);
    mask.reset();
    for (auto& row : rows) {
        const unsigned char* line = mask.getLine();
        if (!line)
            break;
        for (int column = 0; column < maskWidth; ++column)
            row[static_cast<std::size_t>(column)] = paints(line, column);
    }
    mask.close();
    std::vector<bool> painted(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            painted[static_cast<std::size_t>(row) * width + column] =
                rows[static_cast<std::size_t>(row) * maskHeight / height]
                    [static_cast<std::size_t>(column) * maskWidth / width];
    return painted;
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
    RECTL source{0, 0, placed->bitmap.sizlBitmap.cx, placed->bitmap.sizlBitmap.cy};
    if (rop == kSourceCopy)
        check(driver_.fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(device_.surface(), &placed->bitmap, nullptr,
                                                                  clip ? &*clip : nullptr, nullptr, nullptr, nullptr,
                                                                  &placed->destination, &source, nullptr,
                                                                  kColorOnColor),
              "DrvStretchBlt");
    else
        check(driver_.fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP)(
                  device_.surface(), &placed->bitmap, nullptr, clip ? &*clip : nullptr, nullptr, nullptr, nullptr,
                  &placed->destination, &source, nullptr, kColorOnColor, nullptr, rop),
              "DrvStretchBltROP");
}

void EngineOutputDev::blitMasked(GfxState* state, const ImagePixels& pixels, const std::vector<bool>& painted)
{
    // Black where the image paints, white elsewhere, ANDed: the painted area turns black.
    // Then the image, black outside the painted area, ORed over it.
    ImagePixels mask{pixels.width, pixels.height, std::vector<std::uint8_t>(pixels.bgr.size(), 0xFF)};
    ImagePixels image = pixels;
    for (std::size_t i = 0; i < painted.size(); ++i) {
        std::uint8_t* off = painted[i] ? mask.bgr.data() + 3 * i : image.bgr.data() + 3 * i;
        off[0] = off[1] = off[2] = 0;
    }
    blitImage(state, mask, kSourceAnd);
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
    blitImage(state, readPixels(str, width, height, colorMap), kSourceCopy);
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
    ImagePixels colour{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (std::size_t i = 0; i < colour.bgr.size(); i += 3) {
        colour.bgr[i] = colToByte(rgb.b);
        colour.bgr[i + 1] = colToByte(rgb.g);
        colour.bgr[i + 2] = colToByte(rgb.r);
    }
    const auto painted = readMask(str, width, height, 1, 1, width, height, [invert](const unsigned char* line, int x) {
        return (line[x] != 0) == invert;
    });
    blitMasked(state, colour, painted);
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
    const ImagePixels pixels = readPixels(str, width, height, colorMap);
    const auto painted = readMask(maskStr, maskWidth, maskHeight, 1, 1, width, height,
                                  [maskInvert](const unsigned char* line, int x) { return (line[x] != 0) == maskInvert; });
    blitMasked(state, pixels, painted);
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
    const ImagePixels pixels = readPixels(str, width, height, colorMap);
    const int components = maskColorMap->getNumPixelComps();
    const auto painted = readMask(maskStr, maskWidth, maskHeight, components, maskColorMap->getBits(), width,
                                  height, [maskColorMap, components](const unsigned char* line, int x) {
                                      GfxGray alpha;
                                      maskColorMap->getGray(line + static_cast<std::size_t>(x) * components, &alpha);
                                      return alpha >= gfxColorComp1 / 2;
                                  });
    blitMasked(state, pixels, painted);
}

} // namespace pdf
