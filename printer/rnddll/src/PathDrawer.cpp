/*
 * Writes the engine's pens and paths into the page metafile through `dc_`. `setPen` keeps the
 * distinct pens in `pens_` and selects one, while the path methods set the mix or fill mode, let
 * `outlinePath` gather the points, and finish with the stroke, fill or clip record. The position,
 * fill mode and selected pen mirror what the page already holds, so that records which would
 * change nothing are left out. `pageEnd` has to run between pages, because this state and the pen
 * indices hold for one page only.
 */
#include "PathDrawer.h"

#include "printer/common/PrinterLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace rnd {

using vlprn::printerLog;
using vlprn::printerTrace;

namespace {

constexpr std::uint32_t PS_ALTERNATE = 8, PS_USERSTYLE = 7, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
                        PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_GEOMETRIC = 0x10000;
// Point types as PolyDraw takes them. PT_CLOSEFIGURE is a bit added to the type of a figure's last
// point: a Bézier point that closes is 4 | 1 = 5.
constexpr std::uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
constexpr std::uint32_t ALTERNATE = 1, WINDING = 2;
constexpr std::uint32_t NO_SOLID_COLOUR = 0x7B7B7B;

// 28.4 to pixels, rounded.
LONG toPixels(FIX v) { return ((v >> 3) + 1) >> 1; }

// Points go out as 16-bit values; one beyond that range is held at its end, since a plain cast
// would wrap it to the other side of the page.
std::int16_t to16(LONG v)
{
    return static_cast<std::int16_t>(std::clamp<LONG>(v, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
}

// A length in device units, cut to an integer; lengths outside what a record holds (negative,
// not a number, too large) are held at its ends.
std::uint32_t deviceUnits(double length)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(length > 0))
        return 0;
    // The limit is tested before the cast, because converting a double that does not fit the
    // integer type is undefined.
    return length >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(length);
}

// Scales a geometric dash length and rounds it: 2.5 at scale 3 is 7.5, plus 0.5 makes 8.
std::uint32_t transformDashLength(float length, double scale)
{
    const std::uint32_t device = deviceUnits(length * scale + 0.5);
    if (vlprn::printerLogVerbose())
        printerLog(u"transformDashLength %f %d", length, device);
    return device;
}

// The pen's style entries, begun where the style state points.
std::vector<std::uint32_t> styleEntries(const std::vector<std::uint32_t>& lengths, std::uint32_t state, bool startGap)
{
    // `lengths` must not be empty; `setPen` calls this only with a nonzero `cstyle`. The sum is 64
    // bits wide so that many long entries cannot wrap it.
    std::uint64_t total = 0;
    for (auto l : lengths)
        total += l;
    if (state >= total && state != 0) {
        printerLog(u"PathDrawer::Pen::Pen style offset too long");
        state = 0;
    }
    // Skips the entries the state has used up. For lengths {10, 5} and state 4, `at` stays 0 and
    // `consumed` is 4, so the pattern begins with the remaining 6.
    std::size_t at = 0;
    std::uint32_t consumed = state;
    while (at < lengths.size() && consumed > 0 && consumed >= lengths[at]) {
        consumed -= lengths[at];
        ++at;
    }
    if (at == lengths.size())
        at = 0, consumed = 0;
    std::vector<std::uint32_t> out;
    if (startGap)
        out.push_back(0);
    out.push_back(lengths[at] - consumed);
    for (std::size_t i = 1; i < lengths.size(); ++i)
        out.push_back(lengths[(at + i) % lengths.size()]);
    // The consumed part moves to the end, so that the repeating pattern keeps its length. {10, 5}
    // with state 4 becomes {6, 5, 4, 0}: the zero gap joins the 4 to the next 6 into a full dash
    // of 10. With a start gap it is {0, 6, 5, 4}, where the leading zero dash makes the 6 a gap.
    if (startGap)
        out.push_back(consumed);
    else if (consumed > 0) {
        out.push_back(consumed);
        out.push_back(0);
    }
    return out;
}

} // namespace

bool PathDrawer::setPen(BRUSHOBJ* brush, const LINEATTRS* attrs, XFORMOBJ* xform, const POINTL* origin,
                        std::int32_t denStyleStep)
{
    // No brush and nothing else asks for the null pen; no brush together with attributes,
    // transform or origin is a failed call.
    if (!brush) {
        if (attrs || xform || origin) {
            printerLog(u"PathDrawer::setPen NULL brush!");
            return false;
        }
        selectNullPen();
        return true;
    }
    Pen pen;
    double scale = 1;
    if (xform) {
        XFORML m{};
        const ULONG kind = XFORMOBJ_iGetXform(xform, &m);
        // The length to which the diagonal (1, 1) is transformed, divided by the square root of 2.
        // A uniform factor of 2 gives sqrt((4 + 4) / 2) = 2. Identity, pure offset and a failed
        // query leave the scale at 1.
        if (kind != DDI_ERROR && kind != GX_IDENTITY && kind != GX_OFFSET)
            scale = std::sqrt(((m.eM11 + m.eM21) * (m.eM11 + m.eM21) + (m.eM12 + m.eM22) * (m.eM12 + m.eM22)) / 2.0);
    }
    if (attrs) {
        const bool geometric = attrs->fl & LA_GEOMETRIC;
        // Round joins and caps have no flag here, since their bits are zero in a pen style.
        pen.style = (geometric ? PS_GEOMETRIC : 0) | (attrs->fl & LA_ALTERNATE ? PS_ALTERNATE : 0) |
                    (attrs->iJoin == JOIN_BEVEL ? PS_JOIN_BEVEL : 0) | (attrs->iJoin == JOIN_MITER ? PS_JOIN_MITER : 0) |
                    (attrs->iEndCap == ENDCAP_SQUARE ? PS_ENDCAP_SQUARE : 0) |
                    (attrs->iEndCap == ENDCAP_BUTT ? PS_ENDCAP_FLAT : 0);
        // `elWidth` is a union: a float in world units for geometric lines, an integer for
        // cosmetic ones. Reading the wrong member would give a meaningless width.
        pen.width = geometric ? deviceUnits(attrs->elWidth.e * scale + 0.5)
                              : static_cast<std::uint32_t>(attrs->elWidth.l);
        if ((attrs->fl & LA_STYLED) && attrs->cstyle && attrs->pstyle) {
            pen.style |= PS_USERSTYLE;
            std::vector<std::uint32_t> lengths;
            for (ULONG i = 0; i < attrs->cstyle; ++i)
                lengths.push_back(geometric ? transformDashLength(attrs->pstyle[i].e, scale)
                                            : static_cast<std::uint32_t>(attrs->pstyle[i].l * denStyleStep));
            const std::uint32_t state = geometric ? transformDashLength(attrs->elStyleState.e, scale) : 0;
            pen.entries = styleEntries(lengths, state, attrs->fl & LA_STARTGAP);
        }
    }
    pen.color = brush->iSolidColor != 0xFFFFFFFF ? BRUSHOBJ_ulGetBrushColor(brush) : NO_SOLID_COLOUR;

    // The two markers in `selected_` are larger than any index, so this bound also keeps them from
    // being used as one.
    if (selected_ < pens_.size() && pens_[selected_].sameAs(pen))
        return true;
    // The newest pens are tried first. If none matches, `found` is still the old size, which is
    // the index the appended pen gets.
    std::size_t found = pens_.size();
    for (std::size_t i = pens_.size(); i-- > 0;)
        if (pens_[i].sameAs(pen)) {
            found = i;
            break;
        }
    if (found == pens_.size())
        pens_.push_back(std::move(pen));
    selectPen(found);
    return true;
}

void PathDrawer::selectNullPen()
{
    if (selected_ == STOCK_NULL_PEN)
        return;
    dc_.selectStockObject(NULL_PEN);
    selected_ = STOCK_NULL_PEN;
}

void PathDrawer::selectPen(std::size_t index)
{
    Pen& pen = pens_[index];
    selected_ = index;
    // A plain black or white pen one unit wide is a stock object and needs no creation record. A
    // dashed pen cannot land here, because PS_USERSTYLE makes its style nonzero.
    if (pen.style == 0 && pen.width == 1 && (pen.color == 0 || pen.color == 0xFFFFFF)) {
        dc_.selectStockObject(pen.color == 0 ? BLACK_PEN : WHITE_PEN);
        return;
    }
    // Creates the pen at its first use in the page; later selections reuse the index.
    if (pen.index == 0) {
        std::uint32_t style = pen.style;
        // `createPen` takes no style entries, so a dashed cosmetic pen is created as a geometric
        // one with flat caps and bevel joins.
        if (!(style & PS_GEOMETRIC) && !pen.entries.empty())
            style |= PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_BEVEL;
        if (style & PS_GEOMETRIC)
            pen.index = dc_.extCreatePen(style, pen.width, pen.color, pen.entries);
        else
            pen.index = dc_.createPen(style, pen.width == 1 ? 0 : static_cast<std::int32_t>(pen.width), pen.color);
    }
    dc_.selectObject(pen.index);
}

// Lines that continue from the last end point need no move record. A mix of 0 keeps the one in
// force.
void PathDrawer::line(POINTL from, POINTL to, std::uint32_t mix)
{
    shared_.setMix(mix);
    if (current_.x != from.x || current_.y != from.y)
        dc_.moveToEx(from);
    dc_.lineTo(to);
    current_ = to;
}

RECTL PathDrawer::boundsOf(PATHOBJ* path)
{
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    // Rounds to the nearest pixel with halves going up: 24 (1.5 pixels) gives 2 and 23 gives 1.
    // Unlike the points, the bounds are not held to 16 bits.
    return {toPixels(b.xLeft), toPixels(b.yTop), toPixels(b.xRight), toPixels(b.yBottom)};
}

// Leaves an open-and-closed path in the metafile for the caller to stroke, fill or clip with
// (AsPath), or has already drawn a two-point path itself (AsLine). Callers set mix and fill mode
// beforehand, as the line is written with mix 0.
PathDrawer::Outline PathDrawer::outlinePath(PATHOBJ* path)
{
    if (path->cCurves == 0) {
        printerLog(u"PathDrawer::outlinePath Empty path!");
        return Failed;
    }
    bounds_ = boundsOf(path);
    points_.clear();
    types_.clear();
    PATHOBJ_vEnumStart(path);
    bool more = true;
    while (more) {
        PATHDATA data{};
        // The last batch comes with a false result and still carries points, so the data is used
        // before `more` is tested.
        more = PATHOBJ_bEnum(path, &data);
        for (ULONG i = 0; i < data.count && data.pptfx; ++i) {
            points_.push_back({to16(toPixels(data.pptfx[i].x)), to16(toPixels(data.pptfx[i].y))});
            // Only a batch that begins a subpath starts with a move; the first point of any other
            // batch continues the figure from the batch before.
            const bool first = i == 0 && (data.flags & PD_BEGINSUBPATH);
            types_.push_back(first ? PT_MOVETO : (data.flags & PD_BEZIERS ? PT_BEZIERTO : PT_LINETO));
        }
        if ((data.flags & PD_CLOSEFIGURE) && data.count && !types_.empty())
            types_.back() |= PT_CLOSEFIGURE;
    }
    if (points_.empty()) {
        printerLog(u"PathDrawer::outlinePath empty path after enum!");
        return Failed;
    }
    if (points_.size() == 2) {
        line({points_[0].x, points_[0].y}, {points_[1].x, points_[1].y}, 0);
        return AsLine;
    }
    dc_.beginPath();
    // An ellipse neither uses nor changes the current position, so `current_` is updated only for
    // PolyDraw. After a closed figure it is set to (-1, -1), which makes a later line write its
    // own move.
    if (!((path->fl & PO_ELLIPSE) && drawEllipse())) {
        dc_.polyDraw16(bounds_, points_, types_);
        if (types_.back() & PT_CLOSEFIGURE)
            current_ = {-1, -1};
        else
            current_ = {points_.back().x, points_.back().y};
    }
    dc_.endPath();
    return AsPath;
}

// Recognises four Bézier curves, a start point plus 4 * 3 more, whose extremes lie on a common
// horizontal and vertical line. A rotated ellipse fails these tests and is written as curves.
bool PathDrawer::drawEllipse()
{
    if (points_.size() != 13)
        return false;
    const auto& p = points_;
    if (p[0].x != p[12].x || p[0].y != p[12].y || p[0].y != p[6].y || p[3].x != p[9].x)
        return false;
    for (int i = 1; i <= 11; ++i)
        if (types_[i] != PT_BEZIERTO)
            return false;
    if (types_[12] != (PT_BEZIERTO | PT_CLOSEFIGURE))
        return false;
    // Right and bottom are exclusive, hence the 1 added: extremes at x 10 and 50, y 10 and 50 give
    // the box (10, 10, 51, 51).
    const RECTL box{std::min(p[0].x, p[6].x), std::min(p[3].y, p[9].y), std::max(p[0].x, p[6].x) + 1,
                    std::max(p[3].y, p[9].y) + 1};
    printerTrace(u"drawEllipse(%d,%d,%d,%d)", box.left, box.top, box.right, box.bottom);
    dc_.ellipse(box);
    return true;
}

void PathDrawer::setPolyFillMode(std::uint32_t mode)
{
    if (fillMode_ == mode)
        return;
    dc_.setPolyFillMode(mode);
    fillMode_ = mode;
}

bool PathDrawer::stroke(PATHOBJ* path, std::uint32_t mix)
{
    if (!path) {
        printerLog(u"PathDrawer::stroke NULL path!");
        return false;
    }
    shared_.setMix(mix);
    const Outline r = outlinePath(path);
    if (r == AsPath)
        dc_.strokePath(bounds_);
    return r != Failed;
}

bool PathDrawer::fill(PATHOBJ* path, std::uint32_t mix, FLONG options)
{
    if (!path) {
        printerLog(u"PathDrawer::stroke NULL path!");
        return false;
    }
    // Fewer than two curves enclose no area, so there is nothing to write and the call succeeds.
    if (path->cCurves < 2)
        return true;
    shared_.setMix(mix);
    setPolyFillMode(options & FP_WINDINGMODE ? WINDING : ALTERNATE);
    const Outline r = outlinePath(path);
    if (r == AsPath)
        dc_.fillPath(bounds_);
    return r == AsPath;
}

bool PathDrawer::strokeAndFill(PATHOBJ* path, std::uint32_t mix, FLONG options)
{
    if (!path) {
        printerLog(u"PathDrawer::stroke NULL path!");
        return false;
    }
    shared_.setMix(mix);
    setPolyFillMode(options & FP_WINDINGMODE ? WINDING : ALTERNATE);
    const Outline r = outlinePath(path);
    if (r == AsPath)
        dc_.strokeAndFillPath(bounds_);
    // A two-point path counts as success, because `outlinePath` has already drawn it with the pen.
    return r != Failed;
}

bool PathDrawer::clip(PATHOBJ* path)
{
    if (!path || path->cCurves < 2) {
        printerLog(u"PathDrawer::clip NULL path or 1 line path(path:%p)!", static_cast<const void*>(path));
        return false;
    }
    // Set before the outline is made into a clip, since the fill mode decides which areas of a
    // self-crossing path are inside.
    setPolyFillMode(ALTERNATE);
    // Only a closed outline can become a clip path; a degenerate one (a line) fails.
    if (outlinePath(path) != AsPath)
        return false;
    dc_.selectClipPath(RGN_COPY);
    return true;
}

void PathDrawer::pageEnd()
{
    current_ = {-1, -1};
    fillMode_ = 0;
    // The pens stay in the list with their indices cleared, so that the next page creates the ones
    // it uses again.
    for (auto& pen : pens_)
        pen.index = 0;
    selected_ = NO_PEN;
}

} // namespace rnd
