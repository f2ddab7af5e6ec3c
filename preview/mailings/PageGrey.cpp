/*
 * Greys an image in place through three lookup tables that are built once, on first use. The
 * format is settled first because the loop reads each scan line as 32-bit words.
 */
#include "preview/mailings/PageGrey.h"

#include <QImage>

#include <array>
#include <cstdint>

namespace {

// One table per channel: each term is truncated on its own, as the luma is defined.
struct LumaTables {
    std::array<std::uint8_t, 256> red{}, green{}, blue{};
    LumaTables()
    {
        for (unsigned v = 0; v < 256; ++v) {
            // Full channels give 76 + 150 + 28 = 254, so the sum of the three terms fits in one
            // byte.
            red[v] = static_cast<std::uint8_t>(30 * v / 100);
            green[v] = static_cast<std::uint8_t>(59 * v / 100);
            blue[v] = static_cast<std::uint8_t>(11 * v / 100);
        }
    }
};

const LumaTables& tables()
{
    static const LumaTables made;
    return made;
}

} // namespace

void greyPage(QImage& image)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const LumaTables& luma = tables();
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = line[x];
            // The tables would turn white into 254, so it is skipped; the mask leaves alpha out of
            // the test.
            if ((pixel & 0xFFFFFFu) == 0xFFFFFFu)
                continue;
            const std::uint32_t g = luma.red[(pixel >> 16) & 0xFF] + luma.green[(pixel >> 8) & 0xFF] +
                                    luma.blue[pixel & 0xFF];
            // Alpha becomes opaque. Pure red gives 76 in each channel, 0xFF4C4C4C.
            line[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
}
