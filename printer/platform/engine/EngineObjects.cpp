/*
 * Builds the structures a driver is handed by filling each public base from private members, so
 * the driver reads plain fields whose pointers lead into storage the object itself owns. Copy
 * constructors therefore aim those pointers at the copy's own storage. A path gives out its
 * figures one at a time through a cursor, and a complex clip takes its bounds from such a path. A
 * brush must be bound to a driver function before realization() can call it, and the memory taken
 * through allocate() during that call becomes the realization.
 */
#include "printer/platform/engine/EngineObjects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gdi {

// One pixel is 16 units, rounded to the nearest unit with halves away from zero: 1.5 gives 24, and
// 0.1 gives 1.6, hence 2.
FIX toFix(double pixels) { return static_cast<FIX>(std::lround(pixels * 16)); }

// ---- Path ----

Path::Path()
{
    fl = 0;
    cCurves = 0;
}

Path Path::polyline(const std::vector<POINTL>& points, bool closed)
{
    Figure f;
    for (const auto& p : points)
        f.points.push_back({toFix(p.x), toFix(p.y)});
    f.closed = closed;
    const auto n = static_cast<ULONG>(points.size());
    // A closed figure counts the side back to its start, though no point is added for it: three
    // points make 2 segments open and 3 closed. Fewer than two points make none.
    return of({f}, 0, n < 2 ? 0 : (closed ? n : n - 1));
}

Path Path::ellipse(const RECTL& box)
{
    // Four Bézier quarters from the right middle, counter-clockwise in device space.
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    // Distance of a control point from its quarter's end point, as a fraction of the radius; with
    // it a cubic curve closely follows a quarter of the ellipse.
    const double k = 0.5522847498;
    const double pts[13][2] = {{cx + rx, cy},          {cx + rx, cy - k * ry}, {cx + k * rx, cy - ry},
                               {cx, cy - ry},          {cx - k * rx, cy - ry}, {cx - rx, cy - k * ry},
                               {cx - rx, cy},          {cx - rx, cy + k * ry}, {cx - k * rx, cy + ry},
                               {cx, cy + ry},          {cx + k * rx, cy + ry}, {cx + rx, cy + k * ry},
                               {cx + rx, cy}};
    Figure f;
    f.beziers = true;
    f.closed = true;
    for (const auto& p : pts)
        f.points.push_back({toFix(p[0]), toFix(p[1])});
    return of({f}, PO_ELLIPSE | PO_BEZIERS, 4);
}

Path Path::of(std::vector<Figure> figures, FLONG flags, ULONG curves)
{
    Path p;
    p.figures_ = std::move(figures);
    p.fl = flags;
    p.cCurves = curves;
    return p;
}

// The return value says whether more records follow, not whether this one is filled: the last
// figure comes with false, so a caller must use the record before testing the result. An empty or
// exhausted path gives a zero count and a null pointer. The points stay in the path's own storage,
// so the path must outlive their use.
bool Path::enumNext(PATHDATA& out)
{
    if (next_ >= figures_.size()) {
        out = {0, 0, nullptr};
        return false;
    }
    auto& f = figures_[next_++];
    // A subpath of lines and curves goes out as several records: only its first begins it,
    // only its last ends (and closes) it.
    const bool ends = next_ >= figures_.size() || !figures_[next_].continues;
    out.flags = (f.continues ? 0 : PD_BEGINSUBPATH) | (ends ? PD_ENDSUBPATH : 0) |
                (ends && f.closed ? PD_CLOSEFIGURE : 0) | (f.beziers ? PD_BEZIERS : 0);
    out.count = static_cast<ULONG>(f.points.size());
    out.pptfx = f.points.data();
    return next_ < figures_.size();
}

// Bézier control points count like any other point, so the box may be larger than the curve
// itself.
RECTFX Path::bounds() const
{
    RECTFX r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    bool any = false;
    for (const auto& f : figures_)
        for (const auto& p : f.points) {
            any = true;
            r.xLeft = std::min(r.xLeft, p.x);
            r.yTop = std::min(r.yTop, p.y);
            r.xRight = std::max(r.xRight, p.x);
            r.yBottom = std::max(r.yBottom, p.y);
        }
    return any ? r : RECTFX{0, 0, 0, 0};
}

// ---- Clip ----

Clip::Clip()
{
    iUniq = 0;
    rclBounds = {0, 0, 0, 0};
    iDComplexity = DC_TRIVIAL;
    iFComplexity = 0;
    iMode = 0;
    fjOptions = 0;
}

Clip Clip::trivial() { return Clip(); }

Clip Clip::rect(const RECTL& r)
{
    Clip c;
    c.iDComplexity = DC_RECT;
    c.rclBounds = r;
    return c;
}

Clip Clip::complex(const Path& outline, ULONG uniq)
{
    Clip c;
    c.iDComplexity = DC_COMPLEX;
    c.iUniq = uniq;
    c.outline_ = outline;
    const RECTFX b = outline.bounds();
    // The shift rounds down to whole pixels, also for negative values, and the added 1 makes right
    // and bottom exclusive: xRight 160 is pixel 10 and gives 11.
    c.rclBounds = {b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1};
    return c;
}

Clip Clip::complexWithoutPath(ULONG uniq)
{
    // With no outline to measure, rclBounds keeps the zero rectangle from the constructor.
    Clip c;
    c.iDComplexity = DC_COMPLEX;
    c.iUniq = uniq;
    return c;
}

// ---- Xlate ----

Xlate::Xlate(std::vector<ULONG> entries, std::vector<ULONG> sourcePalette)
    : entries_(std::move(entries)), sourcePalette_(std::move(sourcePalette))
{
    iUniq = 1;
    flXlate = XO_TABLE;
    iSrcType = iDstType = 0;
    cEntries = static_cast<ULONG>(entries_.size());
    // Must come from the member, which owns the table now; the parameter has been moved from.
    pulXlate = entries_.data();
}

// The base copy brings along a pointer into the other object's table, which would dangle once that
// object is gone. Declaring this constructor also means that moves copy.
Xlate::Xlate(const Xlate& other) : XLATEOBJ(other), entries_(other.entries_), sourcePalette_(other.sourcePalette_)
{
    pulXlate = entries_.data();
}

// The matrix stays a readable identity; only fails() tells this transform from a working one.
Xform Xform::failing()
{
    Xform x = identity();
    x.fails_ = true;
    return x;
}

// ---- Bitmap ----

namespace {
ULONG bitsPerPixel(ULONG format)
{
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: throw std::invalid_argument("bitmap format without a fixed pixel size");
    }
}
} // namespace

Bitmap::Bitmap(ULONG format, LONG width, LONG height, bool topDown, std::uint8_t fill)
{
    // Clears the base part only; bits_ lies outside it and is already constructed.
    std::memset(static_cast<SURFOBJ*>(this), 0, sizeof(SURFOBJ));
    // Rounds a row up to whole 32-bit units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 is
    // 8 units, so 32 bytes.
    const LONG stride = static_cast<LONG>(((width * bitsPerPixel(format) + 31) / 32) * 4);
    bits_.assign(static_cast<std::size_t>(stride) * height, fill);
    sizlBitmap = {width, height};
    cjBits = static_cast<ULONG>(bits_.size());
    iBitmapFormat = format;
    iType = STYPE_BITMAP;
    fjBitmap = topDown ? BMF_TOPDOWN : 0;
    // The sign gives the direction in memory from one scan line to the next lower one, negative
    // for bottom-up.
    lDelta = topDown ? stride : -stride;
    point();
}

Bitmap::Bitmap(const Bitmap& other) : SURFOBJ(other), bits_(other.bits_) { point(); }

void Bitmap::point()
{
    pvBits = bits_.data();
    const LONG stride = lDelta < 0 ? -lDelta : lDelta;
    // The top scan line is the last row in memory when the bitmap is bottom-up: with three rows of
    // 8 bytes pvScan0 is at offset 16 and lDelta is -8. The empty case is kept apart because
    // stepping back a row would leave the buffer.
    pvScan0 = (fjBitmap & BMF_TOPDOWN) || bits_.empty() ? bits_.data()
                                                         : bits_.data() + bits_.size() - static_cast<std::size_t>(stride);
}

// ---- Brush ----

Brush::Brush()
{
    // This value marks a brush that is not a solid colour; solid() replaces it, while hatch and
    // pattern brushes keep it.
    iSolidColor = 0xFFFFFFFF;
    pvRbrush = nullptr;
    flColorType = 0;
}

// Copies what describes the brush, not its state: the copy has no realization, no bound driver
// function and a call count of zero. Sharing pvRbrush would leave it pointing into the other
// brush's storage.
Brush::Brush(const Brush& other)
    : BRUSHOBJ(other), color_(other.color_), hatch_(other.hatch_), xlate_(other.xlate_), pattern_(other.pattern_)
{
    pvRbrush = nullptr;
}

Brush Brush::solid(ULONG rgb)
{
    Brush b;
    b.iSolidColor = rgb;
    b.color_ = rgb;
    return b;
}

Brush Brush::hatch(ULONG style, std::optional<Xlate> xlate)
{
    Brush b;
    b.hatch_ = style;
    // Built in place because Xlate has no assignment, which assigning the optional would need.
    if (xlate)
        b.xlate_.emplace(*xlate);
    return b;
}

Brush Brush::pattern(std::optional<Bitmap> bitmap, std::optional<Xlate> xlate)
{
    Brush b;
    // One past the hatch styles, so the driver can tell a pattern from a hatch.
    b.hatch_ = HS_DDI_MAX;
    if (bitmap)
        b.pattern_.emplace(*bitmap);
    if (xlate)
        b.xlate_.emplace(*xlate);
    return b;
}

void Brush::bindRealization(PFN_DrvRealizeBrush realize, SURFOBJ* target)
{
    realize_ = realize;
    target_ = target;
}

// A requested failure is used up by one call. Each successful call zeroes and may move the
// storage, so an earlier pointer must not be used afterwards.
void* Brush::allocate(ULONG bytes)
{
    if (failAlloc_) {
        failAlloc_ = false;
        return nullptr;
    }
    storage_.assign(bytes, 0);
    return storage_.data();
}

// Calls the driver on first need and then returns the cached pointer. Success requires both a true
// result and allocated storage; a failure is not remembered, so the next call tries again and is
// counted again.
void* Brush::realization()
{
    if (pvRbrush || !realize_)
        return pvRbrush;
    ++realizeCalls_;
    if (realize_(this, target_, pattern_ ? &*pattern_ : nullptr, nullptr, xlate_ ? &*xlate_ : nullptr, hatch_) &&
        !storage_.empty())
        pvRbrush = storage_.data();
    return pvRbrush;
}

// ---- LineAttrs ----

LineAttrs::LineAttrs()
{
    std::memset(static_cast<LINEATTRS*>(this), 0, sizeof(LINEATTRS));
}

LineAttrs::LineAttrs(const LineAttrs& other) : LINEATTRS(other), style_(other.style_)
{
    pstyle = style_.empty() ? nullptr : style_.data();
}

LineAttrs LineAttrs::cosmetic(LONG width)
{
    LineAttrs a;
    a.elWidth.l = width;
    return a;
}

LineAttrs LineAttrs::geometric(float width)
{
    LineAttrs a;
    a.fl = LA_GEOMETRIC;
    a.elWidth.e = width;
    return a;
}

LineAttrs& LineAttrs::styled(const std::vector<float>& lengths, float state, bool startGap)
{
    // The pen kind decides which union member holds lengths and state, so it must be set before
    // this call. Cosmetic values lose their fraction: 2.7 becomes 2.
    const bool geometricPen = fl & LA_GEOMETRIC;
    style_.clear();
    for (float v : lengths) {
        FLOAT_LONG e;
        if (geometricPen)
            e.e = v;
        else
            e.l = static_cast<LONG>(v);
        style_.push_back(e);
    }
    fl |= LA_STYLED | (startGap ? LA_STARTGAP : 0);
    cstyle = static_cast<ULONG>(style_.size());
    pstyle = style_.data();
    if (geometricPen)
        elStyleState.e = state;
    else
        elStyleState.l = static_cast<LONG>(state);
    return *this;
}

LineAttrs& LineAttrs::with(FLONG flags, ULONG join, ULONG endCap)
{
    // Flags are added to those already set, while join and cap are replaced.
    fl |= flags;
    iJoin = join;
    iEndCap = endCap;
    return *this;
}

} // namespace gdi
