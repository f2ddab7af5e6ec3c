/*
 * Keeps a zoom factor and a fit mode and computes from them where a page lies in a window. The
 * commands only change this state, so layout has to run again before a change shows in the
 * positions. Under a fit mode layout also overwrites the zoom, which is why a later zoom command
 * starts from the fitted scale.
 */
#include "preview/mailings/PageZoom.h"

#include <algorithm>

namespace {

constexpr double HUNDREDTHS_MM_PER_INCH = 2540.0;

// The cast drops the fraction: 21000 at 96 dpi is 793.7 and gives 793.
int toPixels(double hundredthsMm, double dpi) { return static_cast<int>(hundredthsMm * dpi / HUNDREDTHS_MM_PER_INCH); }

double toHundredthsMm(int pixels, double dpi) { return pixels * HUNDREDTHS_MM_PER_INCH / dpi; }

} // namespace

void PageZoom::zoomIn()
{
    const bool wasFree = fitMode_ == FREE;
    fitMode_ = FREE;
    // A fitted zoom may lie above the limit: 40 comes down to 33 here, while a free zoom at the
    // limit stays put.
    if (!(wasFree && zoom_ >= MAX_ZOOM))
        zoom_ = std::min(zoom_ * ZOOM_STEP_IN, MAX_ZOOM);
}

void PageZoom::zoomOut()
{
    const bool wasFree = fitMode_ == FREE;
    fitMode_ = FREE;
    // The same at the lower end: a fitted 0.1 becomes 0.08 and is raised to 0.2.
    if (!(wasFree && zoom_ <= MIN_ZOOM))
        zoom_ = std::max(zoom_ * ZOOM_STEP_OUT, MIN_ZOOM);
}

void PageZoom::actualSize()
{
    fitMode_ = FREE;
    zoom_ = 1.0;
}

void PageZoom::setFitMode(int mode) { fitMode_ = mode; }

PageZoom::Layout PageZoom::layout(const QRect& bounds, const QSize& client, double dpiX, double dpiY)
{
    Layout result;
    // Keeps the divisions below from a zero divisor; the zoom stays as it was.
    if (bounds.width() <= 0 || bounds.height() <= 0 || dpiX <= 0 || dpiY <= 0)
        return result;
    const double clientWidth = toHundredthsMm(client.width(), dpiX);
    const double clientHeight = toHundredthsMm(client.height(), dpiY);
    const double byWidth = clientWidth / bounds.width();
    const double byHeight = clientHeight / bounds.height();
    // Fitted zooms are not held to MIN_ZOOM and MAX_ZOOM.
    switch (fitMode_) {
    case FIT_WIDTH:
        zoom_ = byWidth;
        break;
    case FIT_HEIGHT:
        zoom_ = byHeight;
        break;
    case FIT_WINDOW:
        zoom_ = std::min(byWidth, byHeight);
        break;
    default:
        break;
    }
    const auto scaled = [this](int v) { return static_cast<int>(v * zoom_); };
    // QRect's second corner is inclusive, hence the minus one: left 0 and width 21000 at zoom 0.5
    // give corners 0 and 10499, a width of 10500.
    result.pageRect = QRect(QPoint(scaled(bounds.left()), scaled(bounds.top())),
                            QPoint(scaled(bounds.left() + bounds.width()), scaled(bounds.top() + bounds.height())) -
                                QPoint(1, 1));
    result.pageSize = QSize(toPixels(result.pageRect.width(), dpiX), toPixels(result.pageRect.height(), dpiY));
    const int width = result.pageSize.width();
    const int height = result.pageSize.height();
    result.offset = QPoint(width < client.width() ? (client.width() - width) / 2 : 0,
                           height < client.height() ? (client.height() - height) / 2 : 0);
    if (width > client.width() || height > client.height()) {
        result.scrollSize = result.pageSize;
        // The fitted side takes the window's own size, so rounding leaves nothing to scroll that
        // way.
        if (fitMode_ == FIT_WIDTH)
            result.scrollSize.setWidth(client.width());
        if (fitMode_ == FIT_HEIGHT)
            result.scrollSize.setHeight(client.height());
    }
    return result;
}
