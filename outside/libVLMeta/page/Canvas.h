#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/emf/DrawObjects.h"
#include "platform/emf/Transform.h"

// What a page is drawn onto. The player hands every shape, text run and clip in the device
// pixels of the page's reference device; the canvas maps them to its own target through the
// transform the caller sets. No Qt here: the service and the capture side link the player.
namespace vlmeta {

using emf::Brush;
using emf::ClipStep;
using emf::FillRule;
using emf::Image;
using emf::Path;
using emf::Pen;
using emf::RectD;
using emf::Rgb;
using emf::StretchMode;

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
    // How images drawn at another size than theirs are scaled.
    virtual void setStretchMode(StretchMode mode) = 0;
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
