/*
 * Plays a page onto a white image in memory and measures the pixels that result. The measurements
 * take white as the absence of ink, so they rely on the fill made before playing.
 */
#include "PagePainting.h"

#include <QPainter>

#include <cstdlib>

#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"

namespace drawtest {

Painted paint(emf::ByteView page)
{
    // At a tenth of the device size, device pixel 300 lands on image pixel 30.
    return paint(page, emf::XForm{0.1, 0, 0, 0.1, 0, 0}, 248, 351);
}

Painted paint(emf::ByteView page, const emf::XForm& deviceToImage, int width, int height,
              const std::vector<vlmeta::EmbeddedFontFile>& fonts)
{
    Painted out;
    out.image = QImage(width, height, QImage::Format_RGB32);
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    vlmeta::QPainterCanvas canvas(painter);
    canvas.setTransform(deviceToImage);
    vlmeta::EmfPlayer player(canvas, [&](const std::string& line) { out.diagnostics.push_back(line); });
    player.play(page, fonts);
    // The painter must let go of the image before out is returned and leaves this function.
    painter.end();
    return out;
}

bool near(const QImage& image, int x, int y, QRgb colour)
{
    // The limit holds for each channel and is inclusive: a difference of 64 passes, 65 fails.
    const QRgb p = image.pixel(x, y);
    return std::abs(qRed(p) - qRed(colour)) <= 64 && std::abs(qGreen(p) - qGreen(colour)) <= 64 &&
           std::abs(qBlue(p) - qBlue(colour)) <= 64;
}

int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != qRgb(255, 255, 255);
    return count;
}

QRect inkBox(const QImage& image, int grey)
{
    // Starts null and grows by uniting single pixels, so an image without ink gives width 0.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < grey)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace drawtest
