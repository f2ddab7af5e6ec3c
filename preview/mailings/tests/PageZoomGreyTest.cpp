#include "preview/mailings/PageGrey.h"
#include "preview/mailings/PageZoom.h"

#include <gtest/gtest.h>

#include <QImage>

#include <vector>

namespace {

TEST(PageGrey, NonWhitePixelsTakeTheirTruncatedLuma)
{
    struct Case {
        QRgb in;
        int grey;  // -1: left as it is
    };
    const std::vector<Case> cases{
        {qRgb(255, 255, 255), -1}, {qRgb(255, 0, 0), 76},   {qRgb(0, 255, 0), 150}, {qRgb(0, 0, 255), 28},
        {qRgb(0, 0, 0), 0},        {qRgb(254, 255, 255), 254}, {qRgb(10, 10, 10), 9},
        // Each term truncated on its own: 30 + 59 + 11 for 100 in every channel.
        {qRgb(100, 100, 100), 100},
    };
    QImage image(static_cast<int>(cases.size()), 2, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < 2; ++y)
            image.setPixel(x, y, cases[x].in);
    greyPage(image);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < 2; ++y) {
            const QRgb expected = cases[x].grey < 0 ? cases[x].in : qRgb(cases[x].grey, cases[x].grey, cases[x].grey);
            EXPECT_EQ(image.pixel(x, y), expected) << x;
        }

    // Another format is converted first.
    QImage rgb888(1, 1, QImage::Format_RGB888);
    rgb888.setPixel(0, 0, qRgb(255, 0, 0));
    greyPage(rgb888);
    EXPECT_EQ(rgb888.pixel(0, 0), qRgb(76, 76, 76));
}

TEST(PageZoom, ZoomStepsStopAtTheirLimits)
{
    struct Case {
        double start;
        bool in;
        double result;
    };
    for (const Case& c : {Case{1.0, true, 1.25}, Case{30.0, true, 33.0}, Case{33.0, true, 33.0},
                          Case{1.0, false, 0.8}, Case{0.22, false, 0.2}, Case{0.2, false, 0.2}}) {
        // A window fitted to a page gives the start: at 2540 dpi a pixel is 0.01 mm.
        PageZoom zoom;
        zoom.setFitMode(PageZoom::FIT_WIDTH);
        const int client = static_cast<int>(c.start * 10000 + 0.5);
        zoom.layout(QRect(0, 0, 10000, 10000), QSize(client, client), 2540.0, 2540.0);
        // The fitted zoom is where the step starts.
        const double fitted = zoom.zoom();
        EXPECT_DOUBLE_EQ(fitted, c.start);
        c.in ? zoom.zoomIn() : zoom.zoomOut();
        EXPECT_EQ(zoom.fitMode(), PageZoom::FREE);
        EXPECT_DOUBLE_EQ(zoom.zoom(), c.result) << c.start;
    }

    // At a limit without a fit mode the step changes nothing and is disabled.
    PageZoom top;
    top.actualSize();
    while (top.canZoomIn())
        top.zoomIn();
    EXPECT_EQ(top.zoom(), 33.0);
    top.zoomIn();
    EXPECT_EQ(top.zoom(), 33.0);
    PageZoom bottom;
    bottom.actualSize();
    while (bottom.canZoomOut())
        bottom.zoomOut();
    EXPECT_EQ(bottom.zoom(), 0.2);
}

TEST(PageZoom, ActualSizeAndFitModesFollowTheirRules)
{
    PageZoom zoom;
    EXPECT_EQ(zoom.fitMode(), PageZoom::FIT_WINDOW);
    EXPECT_TRUE(zoom.canActualSize());
    EXPECT_FALSE(zoom.isActualSize());
    zoom.actualSize();
    EXPECT_TRUE(zoom.isActualSize());
    EXPECT_FALSE(zoom.canActualSize());
    zoom.zoomIn();
    EXPECT_TRUE(zoom.canActualSize());
}

TEST(PageZoom, LayoutFitsCentresAndScrolls)
{
    // A4 (21000 × 29700 hundredths of a millimetre) at 96 dpi is 793 × 1122 pixels.
    const QRect a4(0, 0, 21000, 29700);
    const double dpi = 96.0;
    struct Case {
        int mode;
        QSize client;
        QSize pageSize;
        QPoint offset;
        QSize scroll;
    };
    const std::vector<Case> cases{
        // Fits the height; centred across.
        {PageZoom::FIT_WINDOW, QSize(800, 1000), QSize(706, 999), QPoint(47, 0), QSize(0, 0)},
        // Fits the width: taller than the window, scrolls down only.
        {PageZoom::FIT_WIDTH, QSize(800, 600), QSize(799, 1131), QPoint(0, 0), QSize(800, 1131)},
        {PageZoom::FIT_HEIGHT, QSize(300, 1000), QSize(706, 999), QPoint(0, 0), QSize(706, 1000)},
        // Actual size in a small window scrolls both ways.
        {PageZoom::FREE, QSize(400, 400), QSize(793, 1122), QPoint(0, 0), QSize(793, 1122)},
        {PageZoom::FREE, QSize(1000, 1200), QSize(793, 1122), QPoint(103, 39), QSize(0, 0)},
    };
    for (const Case& c : cases) {
        PageZoom zoom;
        zoom.actualSize();
        zoom.setFitMode(c.mode);
        const PageZoom::Layout laid = zoom.layout(a4, c.client, dpi, dpi);
        EXPECT_NEAR(laid.pageSize.width(), c.pageSize.width(), 1) << c.mode << " " << c.client.width();
        EXPECT_NEAR(laid.pageSize.height(), c.pageSize.height(), 1) << c.mode << " " << c.client.width();
        EXPECT_NEAR(laid.offset.x(), c.offset.x(), 1) << c.mode;
        EXPECT_NEAR(laid.offset.y(), c.offset.y(), 1) << c.mode;
        EXPECT_NEAR(laid.scrollSize.width(), c.scroll.width(), 1) << c.mode;
        EXPECT_NEAR(laid.scrollSize.height(), c.scroll.height(), 1) << c.mode;
    }
    // A page without bounds lays out to nothing and keeps the zoom.
    PageZoom zoom;
    zoom.actualSize();
    const PageZoom::Layout none = zoom.layout(QRect(), QSize(800, 600), dpi, dpi);
    EXPECT_TRUE(none.pageSize.isEmpty());
    EXPECT_EQ(none.scrollSize, QSize(0, 0));
    EXPECT_EQ(zoom.zoom(), 1.0);
}

} // namespace
