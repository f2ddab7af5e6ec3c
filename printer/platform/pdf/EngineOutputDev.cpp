// The path and clip calls of the output device, and its page and state bookkeeping.
#include "printer/platform/pdf/EngineOutputDev.h"

#include "printer/platform/pdf/DeviceColour.h"

#include <GfxState.h>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Turns poppler's path, clip and page calls into calls on the loaded driver. Outlines are first
// transformed to device space, as fixed-point paths for drawing and as polygons for clipping. A
// fill is not drawn at once but waits in fill_, so that a stroke of the same outline can go out
// with it in one driver call; otherwise the next flush draws it. A waiting fill reads the clip
// only when it is drawn, so calls that narrow or restore the clip flush first. Driver calls that
// fail are counted and noted, and drawing goes on.
POINTFIX fixPoint(double x, double y)
{
    return {gdi::toFix(x), gdi::toFix(y)};
}

// A cubic Bézier as line points (the end point included, the start not).
void flattenCurve(Point p0, Point p1, Point p2, Point p3, Polygon& out)
{
    constexpr int kSteps = 16;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

// Compares the fixed-point coordinates exactly, along with how the figures are divided. Both
// ranges are given with their ends, so outlines of different lengths compare unequal instead of
// being read past the end.
bool sameOutline(const gdi::Path& a, const gdi::Path& b)
{
    const auto& x = a.figures();
    const auto& y = b.figures();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& f, const auto& g) {
        return f.beziers == g.beziers && f.closed == g.closed && f.continues == g.continues &&
               std::equal(f.points.begin(), f.points.end(), g.points.begin(), g.points.end(),
                          [](const POINTFIX& p, const POINTFIX& q) { return p.x == q.x && p.y == q.y; });
    });
}

// 0 and any unknown value give a mitred join.
ULONG joinOf(int pdfJoin)
{
    switch (pdfJoin) {
    case 1:
        return JOIN_ROUND;
    case 2:
        return JOIN_BEVEL;
    default:
        return JOIN_MITER;
    }
}

// 0 and any unknown value give a butt cap.
ULONG capOf(int pdfCap)
{
    switch (pdfCap) {
    case 1:
        return ENDCAP_ROUND;
    case 2:
        return ENDCAP_SQUARE;
    default:
        return ENDCAP_BUTT;
    }
}

} // namespace

EngineOutputDev::EngineOutputDev(const gdi::LoadedDriver& driver, gdi::DeviceSession& device)
    : driver_(driver), device_(device)
{
}

void EngineOutputDev::startPage(int, GfxState* state, XRef* xref)
{
    xref_ = xref;
    page_ = {0, 0, static_cast<LONG>(std::lround(state->getPageWidth())),
             static_cast<LONG>(std::lround(state->getPageHeight()))};
    // Drawing still waiting from before is dropped here, not drawn; endPage is what flushes it.
    text_.reset();
    fill_.reset();
    // Fonts are the page's: another page may hold another font at the same address.
    programs_.clear();
    // clipIds_ is not reset with the clip: ids run on across pages, so a new region does not reuse
    // the id of an earlier page's clip.
    clip_ = ClipRegion();
    savedClips_.clear();
    failures_ = 0;
    failureTexts_.clear();
}

void EngineOutputDev::endPage()
{
    flushDrawing();
}

void EngineOutputDev::saveState(GfxState*)
{
    flushDrawing();
    savedClips_.push_back(clip_);
}

void EngineOutputDev::restoreState(GfxState*)
{
    // Must come before clip_ changes: flushFill takes the clip at the moment it draws, and the
    // waiting fill belongs to the inner state.
    flushDrawing();
    // A restore without a matching save leaves the clip as it is.
    if (savedClips_.empty())
        return;
    // The saved region comes back with its own id, so the driver can tell that the clip has
    // changed again.
    clip_ = std::move(savedClips_.back());
    savedClips_.pop_back();
}

void EngineOutputDev::check(BOOL ok, const char* call)
{
    if (ok)
        return;
    ++failures_;
    failureTexts_.push_back(std::string(call) + " failed");
}

// Gives the brush the driver's realization entry and the surface; each brush made here goes
// through this before a drawing call gets it.
void EngineOutputDev::bind(gdi::Brush& brush)
{
    brush.bindRealization(driver_.fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush), device_.surface());
}

// Gives nothing when no subpath has at least two points. Line, line, curve becomes two records:
// three points of lines, start included, then three Bézier points marked as continuing, whose
// start is the last point of the record before.
std::optional<gdi::Path> EngineOutputDev::devicePath(GfxState* state, const GfxPath* path) const
{
    // Each subpath as the engine enumerates it: a record per stretch of lines or of Béziers.
    std::vector<gdi::Path::Figure> records;
    ULONG segments = 0;
    bool anyCurve = false;
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
        const GfxSubpath* sub = path->getSubpath(s);
        const int n = sub->getNumPoints();
        if (n < 2)
            continue;
        auto device = [&](int i) {
            double x, y;
            state->transform(sub->getX(i), sub->getY(i), &x, &y);
            return fixPoint(x, y);
        };
        gdi::Path::Figure record;
        record.points.push_back(device(0));
        for (int i = 1; i < n;) {
            // Without two more points after it, a curve point is taken as a line end, which keeps
            // the reads inside the subpath.
            const bool curve = sub->getCurve(i) && i + 2 < n;
            // A subpath's first record already holds its start point, so it needs a second point
            // to count as having segments; a continuing record starts empty and needs only one.
            const bool hasSegments = record.points.size() > (record.continues ? 0u : 1u);
            if (hasSegments && record.beziers != curve) {
                records.push_back(std::move(record));
                record = gdi::Path::Figure{};
                record.continues = true;
            }
            record.beziers = curve;
            for (int k = 0; k < (curve ? 3 : 1); ++k)
                record.points.push_back(device(i + k));
            i += curve ? 3 : 1;
            anyCurve = anyCurve || curve;
            // A Bézier counts as one segment, though it adds three points.
            ++segments;
        }
        // Only the subpath's last record carries the closed flag.
        record.closed = sub->isClosed();
        records.push_back(std::move(record));
    }
    if (records.empty())
        return std::nullopt;
    return gdi::Path::of(std::move(records), anyCurve ? PO_BEZIERS : 0, segments);
}

std::vector<Polygon> EngineOutputDev::devicePolygons(GfxState* state, const GfxPath* path) const
{
    std::vector<Polygon> polygons;
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
        const GfxSubpath* sub = path->getSubpath(s);
        const int n = sub->getNumPoints();
        auto device = [&](int i) {
            Point p;
            state->transform(sub->getX(i), sub->getY(i), &p.x, &p.y);
            return p;
        };
        Polygon polygon{device(0)};
        for (int i = 1; i < n;) {
            if (sub->getCurve(i) && i + 2 < n) {
                flattenCurve(polygon.back(), device(i), device(i + 1), device(i + 2), polygon);
                i += 3;
            } else {
                polygon.push_back(device(i++));
            }
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

void EngineOutputDev::narrowClip(std::vector<Polygon> outline)
{
    // What is waiting was issued under the wider clip and has to be drawn with it.
    flushDrawing();
    clip_.intersect(std::move(outline), ++clipIds_);
}

void EngineOutputDev::clip(GfxState* state)
{
    narrowClip(devicePolygons(state, state->getPath()));
}

void EngineOutputDev::eoClip(GfxState* state)
{
    narrowClip(devicePolygons(state, state->getPath()));
}

void EngineOutputDev::clipToStrokePath(GfxState* state)
{
    // The stroke's outline is not at hand: its box (poppler's clip box, already narrowed).
    double xMin, yMin, xMax, yMax;
    state->getClipBBox(&xMin, &yMin, &xMax, &yMax);
    narrowClip({{{xMin, yMin}, {xMax, yMin}, {xMax, yMax}, {xMin, yMax}}});
}

// No value means the driver gets no clip at all, so an empty region must be caught by the caller
// beforehand, as fillPath and stroke do.
std::optional<gdi::Clip> EngineOutputDev::currentClip() const
{
    if (clip_.unlimited())
        return std::nullopt;
    if (const auto box = clip_.asRectangle()) {
        // Rounded outwards so that partly covered pixels stay in: 10.3 to 20.2 becomes 10 to 21.
        const RECTL r{static_cast<LONG>(std::floor(box->left)), static_cast<LONG>(std::floor(box->top)),
                      static_cast<LONG>(std::ceil(box->right)), static_cast<LONG>(std::ceil(box->bottom))};
        // A rectangle that covers the whole page cuts nothing.
        if (r.left <= page_.left && r.top <= page_.top && r.right >= page_.right && r.bottom >= page_.bottom)
            return std::nullopt;
        return gdi::Clip::rect(r);
    }
    // Any other region goes as the engine gives a complex one: its outline, as lines.
    std::vector<gdi::Path::Figure> figures;
    ULONG lines = 0;
    for (const Polygon& polygon : clip_.outline()) {
        gdi::Path::Figure figure;
        figure.closed = true;
        for (const Point& p : polygon)
            figure.points.push_back(fixPoint(p.x, p.y));
        // A closed polygon has as many edges as points, the closing edge included: four for a
        // rectangle.
        lines += static_cast<ULONG>(polygon.size());
        figures.push_back(std::move(figure));
    }
    return gdi::Clip::complex(gdi::Path::of(std::move(figures), 0, lines), clip_.id());
}

void EngineOutputDev::fill(GfxState* state)
{
    fillPath(state, FP_WINDINGMODE);
}

void EngineOutputDev::eoFill(GfxState* state)
{
    fillPath(state, FP_ALTERNATEMODE);
}

void EngineOutputDev::fillPath(GfxState* state, FLONG mode)
{
    flushDrawing();
    if (clip_.empty())
        return;
    // The colour is taken now, as the state may hold another one by the time the fill is drawn.
    if (auto path = devicePath(state, state->getPath()))
        fill_ = PendingFill{std::move(*path), mode, fillColour(state)};
}

void EngineOutputDev::flushFill()
{
    if (!fill_)
        return;
    // Taken out of fill_ before drawing, so it is drawn once.
    PendingFill fill = std::move(*fill_);
    fill_.reset();
    auto clip = currentClip();
    auto brush = gdi::Brush::solid(fill.colour);
    bind(brush);
    POINTL origin{0, 0};
    check(driver_.fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(device_.surface(), &fill.path, clip ? &*clip : nullptr,
                                                          &brush, &origin, 0x0D0D, fill.mode),
          "DrvFillPath");
}

void EngineOutputDev::flushDrawing()
{
    flushFill();
    flushText();
}

void EngineOutputDev::stroke(GfxState* state)
{
    // Only the text is flushed here; the fill stays back until its outline has been compared with
    // the stroke's.
    flushText();
    if (clip_.empty())
        return flushFill();
    auto path = devicePath(state, state->getPath());
    // With nothing to stroke, the waiting fill is still drawn.
    if (!path)
        return flushFill();
    // The fill waiting is of this very outline: one call draws both.
    std::optional<PendingFill> fill;
    // The swap empties fill_, so the flush below does nothing for a match; a fill of another
    // outline is drawn there, beneath the stroke.
    if (fill_ && sameOutline(fill_->path, *path))
        fill.swap(fill_);
    flushFill();

    auto clip = currentClip();
    auto brush = gdi::Brush::solid(strokeColour(state));
    bind(brush);
    const double width = state->getTransformedLineWidth();
    // Hairlines and lines of one device pixel are cosmetic pens, as the engine makes them.
    auto attrs = width <= 1.0 ? gdi::LineAttrs::cosmetic(1)
                              : gdi::LineAttrs::geometric(static_cast<float>(width));
    if (width > 1.0)
        attrs.with(0, joinOf(state->getLineJoin()), capOf(state->getLineCap()));
    // The path and the line width are already in device units, so nothing is left to transform.
    auto transform = gdi::Xform::identity();
    POINTL origin{0, 0};
    if (fill) {
        auto fillBrush = gdi::Brush::solid(fill->colour);
        bind(fillBrush);
        // One clip serves both parts, since a clip change after the fill would have flushed it.
        check(driver_.fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(
                  device_.surface(), &*path, clip ? &*clip : nullptr, &transform, &brush, &attrs, &fillBrush, &origin,
                  0x0D0D, fill->mode),
              "DrvStrokeAndFillPath");
        return;
    }
    check(driver_.fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(device_.surface(), &*path, clip ? &*clip : nullptr,
                                                              &transform, &brush, &origin, &attrs, 0x0D0D),
          "DrvStrokePath");
}

} // namespace pdf
