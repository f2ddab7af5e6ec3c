#pragma once

// The objects the graphics-engine stand-in hands a driver, made from small descriptions:
// paths from points, clips as rectangles or outlines, solid, hatch and pattern brushes,
// colour translations, transforms, line attributes and bitmaps. Each object derives from
// the public structure the driver sees and keeps what the engine callbacks need beside it.

#include "printer/platform/ddi.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace gdi {

// Pixels to 28.4 fixed point.
FIX toFix(double pixels);

class Path : public PATHOBJ {
public:
    struct Figure {
        std::vector<POINTFIX> points;
        bool beziers = false;
        bool closed = false;     // on the record that ends the subpath
        bool continues = false;  // the points carry on the subpath of the record before
    };

    Path();
    // One figure through the points (pixels); cCurves counts its segments.
    static Path polyline(const std::vector<POINTL>& points, bool closed = false);
    // The engine's form of an ellipse inscribed in the box (inclusive pixels): 13 points,
    // four Bézier curves, closed, flagged PO_ELLIPSE.
    static Path ellipse(const RECTL& box);
    // Figures as given (fixed point), each one enumeration record; fl and cCurves as given.
    static Path of(std::vector<Figure> figures, FLONG fl, ULONG curves);

    const std::vector<Figure>& figures() const { return figures_; }

    // Enumeration, as PATHOBJ_vEnumStart / PATHOBJ_bEnum use it.
    void enumStart() { next_ = 0; }
    bool enumNext(PATHDATA& out);
    RECTFX bounds() const;

private:
    std::vector<Figure> figures_;
    std::size_t next_ = 0;
};

class Clip : public CLIPOBJ {
public:
    static Clip trivial();
    static Clip rect(const RECTL& r);
    // A clip whose outline is `outline`; `uniq` names the region (equal ids are one region).
    static Clip complex(const Path& outline, ULONG uniq);
    // A complex clip for which the engine cannot give an outline.
    static Clip complexWithoutPath(ULONG uniq);

    const std::optional<Path>& outline() const { return outline_; }

private:
    Clip();
    std::optional<Path> outline_;
};

class Xlate : public XLATEOBJ {
public:
    // A plain table (XO_TABLE) of `entries`; the source palette is what XLATEOBJ_cGetPalette
    // gives (empty: it fails).
    explicit Xlate(std::vector<ULONG> entries, std::vector<ULONG> sourcePalette = {});
    Xlate(const Xlate& other);
    Xlate& operator=(const Xlate&) = delete;
    const std::vector<ULONG>& sourcePalette() const { return sourcePalette_; }

private:
    std::vector<ULONG> entries_;
    std::vector<ULONG> sourcePalette_;
};

class Xform : public XFORMOBJ {
public:
    explicit Xform(XFORML m) : matrix_(m) { ulReserved = 0; }
    static Xform identity() { return Xform({1, 0, 0, 1, 0, 0}); }
    static Xform failing();
    const XFORML& matrix() const { return matrix_; }
    bool fails() const { return fails_; }

private:
    XFORML matrix_;
    bool fails_ = false;
};

// A bitmap surface (STYPE_BITMAP) with its own bits, rows padded to 4 bytes.
class Bitmap : public SURFOBJ {
public:
    Bitmap(ULONG format, LONG width, LONG height, bool topDown = false, std::uint8_t fill = 0);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap&) = delete;
    std::vector<std::uint8_t>& bits() { return bits_; }

private:
    void point();
    std::vector<std::uint8_t> bits_;
};

class Brush : public BRUSHOBJ {
public:
    static Brush solid(ULONG rgb);
    // Hatch styles below HS_DDI_MAX; the translation names background and hatch colours.
    static Brush hatch(ULONG style, std::optional<Xlate> xlate);
    // A pattern brush; without a bitmap the engine passes no pattern surface.
    static Brush pattern(std::optional<Bitmap> bitmap, std::optional<Xlate> xlate = std::nullopt);

    Brush(const Brush& other);
    Brush& operator=(const Brush&) = delete;

    // How the engine realises the brush: the driver's function and target surface.
    void bindRealization(PFN_DrvRealizeBrush realize, SURFOBJ* target);
    // The next BRUSHOBJ_pvAllocRbrush fails.
    void failAllocation() { failAlloc_ = true; }
    int realizeCalls() const { return realizeCalls_; }

    // Engine side.
    void* allocate(ULONG bytes);
    void* realization();
    ULONG color() const { return color_; }

private:
    Brush();
    ULONG color_ = 0;
    ULONG hatch_ = 0xFFFFFFFF;
    std::optional<Xlate> xlate_;
    std::optional<Bitmap> pattern_;
    std::vector<std::uint8_t> storage_;
    PFN_DrvRealizeBrush realize_ = nullptr;
    SURFOBJ* target_ = nullptr;
    bool failAlloc_ = false;
    int realizeCalls_ = 0;
};

// Line attributes with their own style array.
class LineAttrs : public LINEATTRS {
public:
    static LineAttrs cosmetic(LONG width = 1);
    static LineAttrs geometric(float width);
    // Style lengths (floats for geometric pens, integers for cosmetic ones) and state.
    LineAttrs& styled(const std::vector<float>& lengths, float state = 0, bool startGap = false);
    LineAttrs& with(FLONG flags, ULONG join, ULONG endCap);
    LineAttrs(const LineAttrs& other);
    LineAttrs& operator=(const LineAttrs&) = delete;

private:
    LineAttrs();
    std::vector<FLOAT_LONG> style_;
};

} // namespace gdi
