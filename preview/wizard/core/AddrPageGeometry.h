#pragma once

#include <cstdint>
#include <optional>

// How the address page fits a page into its picture and maps the user's marks back to
// page units (hundredths of a millimetre from the page's left and top). Pixels become
// hundredths of a millimetre through the screen's logical resolution; the page is fitted
// to the picture's width. No widgets here.
namespace addrpage {

struct IntRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    // A rectangle without width or height marks a point at (left, top).
    bool empty() const noexcept { return right <= left || bottom <= top; }
    bool operator==(const IntRect&) const = default;
};

// The resolution of the drawing surface, in pixels per inch.
struct Dpi {
    double x = 96;
    double y = 96;
};

// Pixels to hundredths of a millimetre and back, rounded to the nearest.
std::int32_t pixelsToHimetric(std::int32_t pixels, double dpi);

// A drawing's fit: the scale (hundredths of a millimetre on screen per page unit), the
// pixels per hundredth of a millimetre, and the page's area in pixels.
struct Fit {
    double scale = 0;
    double pixelsPerHimetric = 0;
    IntRect pageArea;

    // A page value (page units) in pixels, truncated.
    std::int32_t toPixels(std::int32_t value) const;
    IntRect toPixels(const IntRect& rect) const;
};

// The fit of a page of width and height `pageWidth`, `pageHeight` (page units) into a
// picture `controlWidth` pixels wide; none when the page or the picture has no width or
// height (such a page cannot be drawn, nor marked).
std::optional<Fit> fitToWidth(std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t controlWidth, Dpi dpi);

// The tracked rectangle (pixels in the picture, either corner first) as a mark in page
// units: normalised, moved by the horizontal offset and the vertical scroll position,
// converted, divided by the scale and truncated toward zero. None without a positive
// scale.
std::optional<IntRect> markFromPixels(const IntRect& tracked, std::int32_t horizontalOffset, std::int32_t scroll,
                                      double scale, Dpi dpi);

} // namespace addrpage
