#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The page preview's scale: a free zoom or one of the fit modes, the zoom commands and
// their enabling rules, and the layout of a page in the window. Page bounds are in
// 0.01 mm; window sizes in pixels at the screen's logical resolution.
class PageZoom {
public:
    enum FitMode : int { FREE = 0, FIT_WINDOW = 1, FIT_HEIGHT = 2, FIT_WIDTH = 3 };
    static constexpr double MAX_ZOOM = 33.0;
    static constexpr double MIN_ZOOM = 0.2;
    static constexpr double ZOOM_STEP_IN = 1.25;
    static constexpr double ZOOM_STEP_OUT = 0.8;

    struct Layout {
        // The page's bounds scaled by the zoom (0.01 mm).
        QRect pageRect;
        // The scaled page in pixels.
        QSize pageSize{0, 0};
        // Moves a page smaller than the window to its centre.
        QPoint offset;
        // What the window scrolls over; (0, 0) when the page fits.
        QSize scrollSize{0, 0};
    };

    double zoom() const noexcept { return zoom_; }
    int fitMode() const noexcept { return fitMode_; }

    // Each leaves the fit mode keeping the zoom it gave.
    void zoomIn();
    void zoomOut();
    void actualSize();
    void setFitMode(int mode);

    // The enabling and check rules, with a page shown.
    bool canZoomIn() const noexcept { return zoom_ < MAX_ZOOM; }
    bool canZoomOut() const noexcept { return zoom_ > MIN_ZOOM; }
    bool canActualSize() const noexcept { return fitMode_ != FREE || zoom_ != 1.0; }
    bool isActualSize() const noexcept { return fitMode_ == FREE && zoom_ == 1.0; }

    // Lays a page of these bounds out in a window of this size; a fit mode sets the zoom
    // it needs. Bounds that are empty give an empty layout.
    Layout layout(const QRect& bounds, const QSize& client, double dpiX, double dpiY);

private:
    double zoom_ = 1.0;
    int fitMode_ = FIT_WINDOW;
};
