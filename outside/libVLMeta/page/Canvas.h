#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/emf/Transform.h"

// What a page is drawn onto. The player hands every shape, text run and clip in the device
// pixels of the page's reference device; the canvas maps them to its own target through the
// transform the caller sets. No Qt here: the service and the capture side link the player.
namespace vlmeta {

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

struct Image;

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

struct FontSpec {
    std::u16string face;
    // The font file the page carries for this font (checked: an sfnt whose tables lie in
    // it); null when the face is the system's.
    std::shared_ptr<const std::string> embedded;
    // The installed file of the face (its first face), for glyph indices; empty when the
    // face name is enough.
    std::string systemFile;
    double height = 0;  // device pixels; negative = em height, positive = cell height, 0 = default
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// One string: the canvas shapes it with the font and places each character at `origin`
// plus its offset (when offsets are given), along the baseline direction `angle`.
struct TextRun {
    FontSpec font;
    std::u16string text;
    bool glyphIndices = false;   // text holds glyph indices of the font, not characters
    emf::PointD origin;          // device pixels: the reference point
    double angleDegrees = 0;     // baseline, counter-clockwise on the page
    std::vector<emf::PointD> offsets;  // per character from origin, device pixels; empty = the font's advances
    uint32_t align = 0;          // TA_* bits for the reference point
    Rgb colour;
    std::optional<Rgb> background;     // opaque text box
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

// The named raster operations of block transfers (S source, D destination, P brush).
enum class RasterOp {
    SrcCopy, SrcPaint, SrcAnd, SrcInvert, SrcErase, NotSrcCopy, NotSrcErase, MergeCopy, MergePaint,
    PatCopy, PatPaint, PatInvert, DstInvert, Blackness, Whiteness,
    AlphaBlend  // the source over what is there, by its coverage
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    // Maps device pixels of the page onto the target.
    virtual void setTransform(const emf::XForm& deviceToTarget) = 0;

    virtual void setPen(const Pen& pen) = 0;
    virtual void setBrush(const Brush& brush) = 0;
    // Background of hatched brushes, dashed pens and text: drawn when opaque.
    virtual void setBackground(bool opaque, Rgb colour) = 0;
    // How pens and brushes combine with what is there: a binary raster operation R2_*
    // (1 black ... 13 copy ... 16 white).
    virtual void setMix(uint32_t rop2) = 0;
    // The clip as the steps since no clip; empty = no clip.
    virtual void setClip(const std::vector<ClipStep>& steps) = 0;

    virtual void drawPath(const Path& path, FillRule rule, bool fill, bool stroke) = 0;
    virtual void drawText(const TextRun& run) = 0;
    // The source rectangle (image pixels) of `image` mapped by `imageToDevice`, combined with
    // what is there by `op`; without an image, the brush over `area` (device pixels).
    virtual void drawImage(const Image* image, const RectD& source, const emf::XForm& imageToDevice,
                           const Path& area, RasterOp op) = 0;
};

} // namespace vlmeta
