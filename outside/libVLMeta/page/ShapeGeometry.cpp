/*
 * Adds rectangles, ellipses, rounded rectangles and arcs to a path as lines and cubic curves. The
 * curved shapes all go through appendEllipticArc, which works in untransformed coordinates and
 * applies the transform to each point just before it enters the path. The two arc functions also
 * return the arc's end point, untransformed, from which a caller can continue drawing.
 */
#include "outside/libVLMeta/page/ShapeGeometry.h"

#include <algorithm>
#include <cmath>

namespace vlmeta {

using emf::PointD;

namespace {

// Appends the elliptic arc with centre c and radii (rx, ry) from angle a0 to a1 (radians,
// counter-clockwise on the page, whose y axis points down) as cubic segments of at most
// a quarter turn. The start point is reached by a line unless the path is to start there.
void appendEllipticArc(Path& path, PointD c, double rx, double ry, double a0, double a1, bool startsFigure,
                       const emf::XForm& m)
{
    // The sine is subtracted because y points down, so a quarter turn lies at the top of the
    // ellipse.
    const auto at = [&](double a) { return PointD{c.x + rx * std::cos(a), c.y - ry * std::sin(a)}; };
    if (startsFigure)
        path.moveTo(m.apply(at(a0)));
    else
        path.lineTo(m.apply(at(a0)));
    const double sweep = a1 - a0;
    // The small deduction keeps rounding from adding a piece: a full turn gives four, not five. At
    // least one piece also avoids dividing by zero when the sweep is 0.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / pieces;
    // For a quarter turn k is about 0.5523. It takes the sign of the step, so a clockwise sweep
    // moves the control points to the other side without a separate case.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        const double s = a0 + step * i, e = s + step;
        const PointD p0 = at(s), p3 = at(e);
        const PointD c1{p0.x - k * rx * std::sin(s), p0.y - k * ry * std::cos(s)};
        const PointD c2{p3.x + k * rx * std::sin(e), p3.y + k * ry * std::cos(e)};
        path.cubicTo(m.apply(c1), m.apply(c2), m.apply(p3));
    }
}

RectD normalised(const RectD& b)
{
    return RectD{std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
                 std::max(b.top, b.bottom)};
}

} // namespace

void appendRectangle(Path& path, const RectD& box, const emf::XForm& m)
{
    path.moveTo(m.apply({box.left, box.top}));
    path.lineTo(m.apply({box.right, box.top}));
    path.lineTo(m.apply({box.right, box.bottom}));
    path.lineTo(m.apply({box.left, box.bottom}));
    path.close();
}

void appendEllipse(Path& path, const RectD& box, const emf::XForm& m)
{
    const RectD b = normalised(box);
    const PointD c{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    appendEllipticArc(path, c, b.width() / 2, b.height() / 2, 0, 2 * M_PI, true, m);
    path.close();
}

void appendRoundRect(Path& path, const RectD& box, double cw, double ch, const emf::XForm& m)
{
    const RectD b = normalised(box);
    // A corner ellipse is limited to half the box: for a 100 by 40 box with corners of 60 by 60,
    // rx is 30 and ry is 20.
    const double rx = std::min(std::fabs(cw) / 2, b.width() / 2), ry = std::min(std::fabs(ch) / 2, b.height() / 2);
    // Starts at the right end of the top right corner. The lines that lead into the next three
    // arcs form the top, left and bottom sides, and close() draws the right one.
    appendEllipticArc(path, {b.right - rx, b.top + ry}, rx, ry, 0, M_PI / 2, true, m);
    appendEllipticArc(path, {b.left + rx, b.top + ry}, rx, ry, M_PI / 2, M_PI, false, m);
    appendEllipticArc(path, {b.left + rx, b.bottom - ry}, rx, ry, M_PI, 1.5 * M_PI, false, m);
    appendEllipticArc(path, {b.right - rx, b.bottom - ry}, rx, ry, 1.5 * M_PI, 2 * M_PI, false, m);
    path.close();
}

PointD appendArc(Path& path, const RectD& box, PointD from, PointD to, ArcKind kind, bool clockwise, PointD current,
                 const emf::XForm& m)
{
    const RectD b = normalised(box);
    const PointD c{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    const double rx = b.width() / 2, ry = b.height() / 2;
    // Angles on the page (y down), measured on the ellipse's own scale.
    const auto angle = [&](PointD p) {
        // Dividing by the radii gives the angle that appendEllipticArc expects, so the points need
        // only fix a direction from the centre, not lie on the ellipse. The lower bound avoids
        // division by zero in a flat box.
        return std::atan2(-(p.y - c.y) / std::max(ry, 1e-9), (p.x - c.x) / std::max(rx, 1e-9));
    };
    double a0 = angle(from), a1 = angle(to);
    // With angles of 10 and -10 degrees, counter-clockwise turns the end into 350, a sweep of 340,
    // while clockwise keeps -10, a sweep of -20. Equal angles give a full turn either way.
    if (clockwise) {
        while (a1 >= a0)
            a1 -= 2 * M_PI;
    } else {
        while (a1 <= a0)
            a1 += 2 * M_PI;
    }
    // Starting at the current point makes the arc helper draw the connecting line to the arc's
    // first point.
    if (kind == ArcKind::FromCurrent)
        path.moveTo(m.apply(current));
    appendEllipticArc(path, c, rx, ry, a0, a1, kind != ArcKind::FromCurrent, m);
    if (kind == ArcKind::Pie)
        path.lineTo(m.apply(c));
    if (kind == ArcKind::Chord || kind == ArcKind::Pie)
        path.close();
    return PointD{c.x + rx * std::cos(a1), c.y - ry * std::sin(a1)};
}

PointD appendAngleArc(Path& path, PointD centre, double radius, double startDegrees, double sweepDegrees,
                      const emf::XForm& m)
{
    const double a0 = startDegrees * M_PI / 180, a1 = (startDegrees + sweepDegrees) * M_PI / 180;
    // The limit of 16 turns keeps the arc to 64 segments, and the finite tests protect the
    // conversion to int. The arc is joined by a line, so the path must already have a current
    // point.
    if (std::isfinite(a0) && std::isfinite(a1) && std::fabs(sweepDegrees) <= 360 * 16)
        appendEllipticArc(path, centre, radius, radius, a0, a1, false, m);
    return PointD{centre.x + radius * std::cos(a1), centre.y - radius * std::sin(a1)};
}

} // namespace vlmeta
