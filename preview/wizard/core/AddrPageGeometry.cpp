/*
 * Converts between screen pixels and page units. fitToWidth() yields the scale that
 * Fit::toPixels() uses for drawing, and markFromPixels() takes that scale to turn a tracked
 * rectangle back into page units.
 */
#include "preview/wizard/core/AddrPageGeometry.h"

#include <algorithm>
#include <cmath>

namespace addrpage {

namespace {

constexpr double HIMETRIC_PER_INCH = 2540.0;

std::int32_t truncated(double value) { return static_cast<std::int32_t>(std::trunc(value)); }

} // namespace

std::int32_t pixelsToHimetric(std::int32_t pixels, double dpi)
{
    // At 96 dpi, 96 pixels give 2540 and 1 pixel gives 26 (26.46 rounded).
    return static_cast<std::int32_t>(std::lround(pixels * HIMETRIC_PER_INCH / dpi));
}

std::int32_t Fit::toPixels(std::int32_t value) const { return truncated(value * scale * pixelsPerHimetric); }

IntRect Fit::toPixels(const IntRect& rect) const
{
    return {toPixels(rect.left), toPixels(rect.top), toPixels(rect.right), toPixels(rect.bottom)};
}

std::optional<Fit> fitToWidth(std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t controlWidth, Dpi dpi)
{
    if (pageWidth <= 0 || pageHeight <= 0 || controlWidth <= 0 || dpi.x <= 0)
        return std::nullopt;
    const std::int32_t controlHimetric = pixelsToHimetric(controlWidth, dpi.x);
    // A positive width can still round to zero at a very high resolution, and the value is a
    // divisor below.
    if (controlHimetric <= 0)
        return std::nullopt;
    Fit fit;
    fit.scale = static_cast<double>(controlHimetric) / pageWidth;
    // Dividing by the rounded width cancels its rounding in the product with scale: a 21000-unit
    // page in 800 pixels puts 5000 at pixel 190.
    fit.pixelsPerHimetric = static_cast<double>(controlWidth) / controlHimetric;
    fit.pageArea = {0, 0, truncated(pageWidth * fit.scale * fit.pixelsPerHimetric),
                    truncated(pageHeight * fit.scale * fit.pixelsPerHimetric)};
    return fit;
}

std::optional<IntRect> markFromPixels(const IntRect& tracked, std::int32_t horizontalOffset, std::int32_t scroll,
                                      double scale, Dpi dpi)
{
    // Written as a negation so that a NaN scale is rejected too.
    if (!(scale > 0) || dpi.x <= 0 || dpi.y <= 0)
        return std::nullopt;
    // Sorting the corners first lets the user drag in any direction.
    IntRect r{std::min(tracked.left, tracked.right), std::min(tracked.top, tracked.bottom),
              std::max(tracked.left, tracked.right), std::max(tracked.top, tracked.bottom)};
    r.left -= horizontalOffset;
    r.right -= horizontalOffset;
    r.top += scroll;
    r.bottom += scroll;
    const auto toPage = [scale](std::int32_t himetric) { return truncated(himetric / scale); };
    return IntRect{toPage(pixelsToHimetric(r.left, dpi.x)), toPage(pixelsToHimetric(r.top, dpi.y)),
                   toPage(pixelsToHimetric(r.right, dpi.x)), toPage(pixelsToHimetric(r.bottom, dpi.y))};
}

} // namespace addrpage
