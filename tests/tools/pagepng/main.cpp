// pagepng IN.emf OUT.png: the page drawn by our player on white at 96 dpi.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"

// Exits 2 on wrong usage and 1 when reading, drawing or saving fails. Lines the player reports go
// to stderr and do not change the exit code.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: pagepng IN.emf OUT.png\n";
        return 2;
    }
    // A tool for scripts and tests: it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is built, so the variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "pagepng: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const emf::ByteView page(bytes);
        const emf::Header header = emf::readHeader(page);
        // The frame is in hundredths of a millimetre. An A4 frame 21000 wide is 210 mm, and 210 /
        // 25.4 * 96 = 793.7 rounds to 794 pixels; 29700 high gives 1123.
        const double widthMm = (header.frame.right - header.frame.left) / 100.0;
        const double heightMm = (header.frame.bottom - header.frame.top) / 100.0;
        const int width = static_cast<int>(std::lround(widthMm / 25.4 * 96));
        const int height = static_cast<int>(std::lround(heightMm / 25.4 * 96));
        // Checked before the image is allocated, so an empty, reversed or huge frame ends with a
        // message.
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
            std::cerr << "pagepng: the page's frame gives an image of " << width << " x " << height << "\n";
            return 1;
        }
        QImage image(width, height, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so the white page must be laid down before
        // drawing.
        image.fill(Qt::white);
        QPainter painter(&image);
        vlmeta::QPainterCanvas canvas(painter);
        canvas.setTransform(vlmeta::deviceToTarget(header, vlmeta::RectD{0, 0, double(width), double(height)}));
        vlmeta::EmfPlayer(canvas, [](const std::string& line) { std::cerr << "pagepng: " << line << "\n"; })
            .play(page);
        // Painting is finished before the image is read for saving.
        painter.end();
        if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::cerr << "pagepng: cannot write " << argv[2] << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "pagepng: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
