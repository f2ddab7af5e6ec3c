// vl_test_qt_pdf FILE: writes the two-page PDF the print road's tests take from a second PDF
// writer (Qt's QPdfWriter): an A4 page with text and a filled shape, and a Letter page with
// text and an image of one colour.
//
// The colour of the image is QT_PDF_IMAGE_RGB in QtPdfLetter.h.

#include "QtPdfLetter.h"

#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <cstdio>

namespace {

// Draws in points: the writer's resolution is 72 dpi.
void drawText(QPainter& painter, int x, int y, int size, const char* text)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(size);
    painter.setFont(font);
    painter.drawText(x, y, QString::fromUtf8(text));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vl_test_qt_pdf FILE\n");
        return 64;
    }
    // No display is needed to write a PDF.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer)) {
        std::fprintf(stderr, "vl_test_qt_pdf: cannot write %s\n", argv[1]);
        return 1;
    }
    painter.setPen(Qt::black);
    drawText(painter, 72, 100, 18, "Invoice 9");
    drawText(painter, 72, 160, 11, "Berta Novak, 4 Hill Road");
    painter.fillRect(QRectF(72, 200, 200, 40), QColor(20, 120, 40));

    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    if (!writer.newPage()) {
        std::fprintf(stderr, "vl_test_qt_pdf: cannot start page 2 of %s\n", argv[1]);
        return 1;
    }
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(roadtest::QT_PDF_IMAGE_RGB));
    painter.drawImage(QRectF(72, 72, 8, 8), image);
    drawText(painter, 72, 300, 11, "Kind regards");
    painter.end();
    return 0;
}
