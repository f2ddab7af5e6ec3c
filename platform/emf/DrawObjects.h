#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/emf/Transform.h"

// The objects a page draws with, as values in the device pixels of the page's reference
// device: colours, figures, pens, brushes and their bitmaps, clip steps.
namespace emf {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    // From a COLORREF (red in the low byte).
    static Rgb fromColorRef(uint32_t c)
    {
        return Rgb{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                   static_cast<uint8_t>((c >> 16) & 0xFF)};
    }
};

struct RectD {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

enum class FillRule { Alternate, Winding };

// How a bitmap drawn smaller than it is loses its pixels (SETSTRETCHBLTMODE): the dark
// ones kept, the light ones kept, some dropped, or all averaged. Drawn larger, the last
// one smooths and the others repeat pixels.
enum class StretchMode : uint32_t { BlackOnWhite = 1, WhiteOnBlack = 2, ColorOnColor = 3, Halftone = 4 };

// Figures of straight and cubic segments.
struct Path {
    enum class Op : uint8_t { Move, Line, Cubic, Close };
    std::vector<Op> ops;
    // One point for Move and Line, three for Cubic, none for Close.
    std::vector<emf::PointD> points;

    void moveTo(emf::PointD p) { ops.push_back(Op::Move), points.push_back(p); }
    void lineTo(emf::PointD p) { ops.push_back(Op::Line), points.push_back(p); }
    void cubicTo(emf::PointD c1, emf::PointD c2, emf::PointD e)
    {
        ops.push_back(Op::Cubic);
        points.insert(points.end(), {c1, c2, e});
    }
    void close() { ops.push_back(Op::Close); }
    bool empty() const { return ops.empty(); }
    void append(const Path& other)
    {
        ops.insert(ops.end(), other.ops.begin(), other.ops.end());
        points.insert(points.end(), other.points.begin(), other.points.end());
    }
};

struct Pen {
    enum class Style { Solid, Dash, Dot, DashDot, DashDotDot, None };
    enum class Cap { Round, Square, Flat };
    enum class Join { Round, Bevel, Miter };
    Style style = Style::Solid;
    Cap cap = Cap::Round;
    Join join = Join::Round;
    double width = 0;  // device pixels; 0 = one pixel of the target, whatever its scale
    Rgb colour;
};

// A bitmap of a record: pixels as 0xAARRGGBB rows top-down, or a JPEG/PNG stream for the
// canvas's decoders.
struct Image {
    enum class Kind { Pixels, Jpeg, Png };
    Kind kind = Kind::Pixels;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Per pixel, for RasterOp::AlphaBlend: the coverage the pixels' colours are already
    // multiplied by; empty = opaque.
    std::vector<uint8_t> alpha;
    double opacity = 1;  // for RasterOp::AlphaBlend: the whole image's coverage
    std::string encoded;
};

struct Brush {
    enum class Style { Solid, Hatch, Pattern, None };
    Style style = Style::Solid;
    Rgb colour{255, 255, 255};
    uint32_t hatch = 0;  // HS_* when Style::Hatch
    std::shared_ptr<const Image> pattern;  // tiled from `origin` when Style::Pattern
    emf::PointD origin;                    // device pixels
};

// One way of combining a figure with the clip so far.
struct ClipStep {
    enum class Mode { Intersect, Exclude, Replace, Unite, Xor };
    Mode mode = Mode::Intersect;
    Path path;
    FillRule rule = FillRule::Alternate;
};

} // namespace emf
