/*
 * Keeps the clip area as a set of polygons and narrows it with each outline given to intersect().
 * No stored outline means the whole page, while a stored but empty one means nothing is left.
 * Cutting is done against a convex polygon, so the code looks for containment first, then for a
 * convex side to cut with, and otherwise settles for the smaller outline. The geometry helpers
 * rely on polygons already freed of repeated points.
 */
#include "printer/platform/pdf/ClipRegion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pdf {
namespace {

constexpr double kEpsilon = 1e-9;

// Positive when b lies to the left of the line from o to a, with y pointing up; zero when the
// three are in line.
double cross(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Twice the signed area.
double signedArea(const Polygon& p)
{
    double sum = 0;
    for (std::size_t i = 0, n = p.size(); i < n; ++i)
        sum += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
    return sum;
}

// Each polygon adds its full size, so overlaps count twice and holes are not taken off. It serves
// to compare outlines, not to measure the visible area.
double area(const std::vector<Polygon>& outline)
{
    double sum = 0;
    for (const Polygon& p : outline)
        sum += std::abs(signedArea(p));
    return sum / 2;
}

// The polygon without repeated points (a closing point equal to the first included).
Polygon withoutRepeats(const Polygon& p)
{
    Polygon out;
    for (const Point& q : p)
        if (out.empty() || std::abs(q.x - out.back().x) > kEpsilon || std::abs(q.y - out.back().y) > kEpsilon)
            out.push_back(q);
    // The size test keeps one point when all of them coincide.
    while (out.size() > 1 && std::abs(out.front().x - out.back().x) <= kEpsilon &&
           std::abs(out.front().y - out.back().y) <= kEpsilon)
        out.pop_back();
    return out;
}

// Convex and turning once around (a star turns all one way but twice).
bool isConvex(const Polygon& p)
{
    const std::size_t n = p.size();
    if (n < 3)
        return false;
    int sign = 0;
    double turning = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        const Point& c = p[(i + 2) % n];
        const double z = cross(a, b, c);
        // Corners in line with their neighbours have no direction and must not decide or break the
        // common sign.
        if (std::abs(z) > kEpsilon) {
            const int s = z > 0 ? 1 : -1;
            if (sign && s != sign)
                return false;
            sign = s;
        }
        const double in = std::atan2(b.y - a.y, b.x - a.x), out = std::atan2(c.y - b.y, c.x - b.x);
        double turn = out - in;
        // Brings the turn back to the short way round: from 170 to -170 degrees the difference is
        // -340, which becomes +20.
        while (turn > std::numbers::pi)
            turn -= 2 * std::numbers::pi;
        while (turn < -std::numbers::pi)
            turn += 2 * std::numbers::pi;
        turning += turn;
    }
    // A simple convex polygon turns by 2π in total, a five-pointed star by 4π. A sign still at
    // zero means that all points are in line.
    return sign != 0 && std::abs(std::abs(turning) - 2 * std::numbers::pi) < 1e-3;
}

// The part of `subject` inside the convex `clipper` (Sutherland–Hodgman).
Polygon clipTo(const Polygon& subject, const Polygon& clipper)
{
    // Lets the clipper run either way round: the inside is left of its edges when the area is
    // positive, right of them otherwise.
    const double orientation = signedArea(clipper) > 0 ? 1 : -1;
    Polygon out = subject;
    for (std::size_t e = 0, n = clipper.size(); e < n && !out.empty(); ++e) {
        const Point& a = clipper[e];
        const Point& b = clipper[(e + 1) % n];
        // The tolerance counts points on the edge as inside, so touching corners are not cut off.
        const auto inside = [&](const Point& p) { return orientation * cross(a, b, p) >= -kEpsilon; };
        const auto crossing = [&](const Point& p, const Point& q) {
            const double dp = cross(a, b, p), dq = cross(a, b, q);
            // Used only when p and q fall on different sides, so the divisor is not zero. With dp
            // 3 and dq -1, t is 0.75, three quarters of the way to q.
            const double t = dp / (dp - dq);
            return Point{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
        };
        // Each edge trims what the previous edges left, and the loop ends early when nothing
        // remains.
        Polygon in = std::move(out);
        out.clear();
        for (std::size_t i = 0, m = in.size(); i < m; ++i) {
            const Point& p = in[i];
            const Point& q = in[(i + 1) % m];
            // Entering adds the crossing and then q, staying inside adds q, leaving adds only the
            // crossing, and staying outside adds nothing.
            if (inside(q)) {
                if (!inside(p))
                    out.push_back(crossing(p, q));
                out.push_back(q);
            } else if (inside(p)) {
                out.push_back(crossing(p, q));
            }
        }
    }
    return out;
}

std::vector<Polygon> clipAll(const std::vector<Polygon>& subject, const Polygon& clipper)
{
    std::vector<Polygon> out;
    for (const Polygon& p : subject) {
        Polygon part = withoutRepeats(clipTo(p, clipper));
        // Drops remnants without area, such as an outline that only touches the clipper. The
        // result may be empty.
        if (part.size() >= 3 && std::abs(signedArea(part)) > kEpsilon)
            out.push_back(std::move(part));
    }
    return out;
}

// Nonzero winding, as a clip path's inside is counted.
bool inside(const Point& p, const std::vector<Polygon>& outline)
{
    int winding = 0;
    for (const Polygon& polygon : outline)
        for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
            const Point& a = polygon[i];
            const Point& b = polygon[(i + 1) % n];
            // A side includes its lower end but not its upper one, so a ray passing exactly
            // through a shared corner counts it once and horizontal sides never count.
            if (a.y <= p.y) {
                if (b.y > p.y && cross(a, b, p) > 0)
                    ++winding;
            } else if (b.y <= p.y && cross(a, b, p) < 0) {
                --winding;
            }
        }
    return winding != 0;
}

bool segmentsCross(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    // The signs must differ strictly, so sides that only touch or lie on each other do not count
    // as crossing.
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// `inner` lies inside `outer`: each of its corners is inside, and no sides cross.
bool contains(const std::vector<Polygon>& outer, const std::vector<Polygon>& inner)
{
    // An empty inner outline passes both loops and counts as contained. That keeps an empty region
    // empty, and lets an empty new outline empty the region.
    for (const Polygon& polygon : inner)
        for (const Point& p : polygon)
            if (!inside(p, outer))
                return false;
    for (const Polygon& p : outer)
        for (std::size_t i = 0; i < p.size(); ++i)
            for (const Polygon& q : inner)
                for (std::size_t j = 0; j < q.size(); ++j)
                    if (segmentsCross(p[i], p[(i + 1) % p.size()], q[j], q[(j + 1) % q.size()]))
                        return false;
    return true;
}

const Polygon* convexOutline(const std::vector<Polygon>& outline)
{
    return outline.size() == 1 && isConvex(outline[0]) ? &outline[0] : nullptr;
}

} // namespace

void ClipRegion::intersect(std::vector<Polygon> outline, std::uint32_t id)
{
    // The id is taken over even when the new outline leaves the region as it was.
    id_ = id;
    std::vector<Polygon> cleaned;
    for (const Polygon& p : outline)
        if (Polygon q = withoutRepeats(p); q.size() >= 3)
            cleaned.push_back(std::move(q));
    // The first outline replaces the whole page. Later, a square from 0 to 10 met by one from 5 to
    // 15 is cut to 5 to 10, since the new one is convex; if only the current region is convex, it
    // cuts the new outline instead. With neither convex nothing is cut, and the outline with the
    // smaller area stands for both, which may cover more than their true overlap.
    if (!outline_)
        outline_ = std::move(cleaned);
    else if (contains(cleaned, *outline_))
        return;  // the region lies inside the new outline already
    else if (contains(*outline_, cleaned))
        outline_ = std::move(cleaned);
    else if (const Polygon* convex = convexOutline(cleaned))
        outline_ = clipAll(*outline_, *convex);
    else if (const Polygon* current = convexOutline(*outline_))
        outline_ = clipAll(cleaned, *current);
    else if (area(cleaned) < area(*outline_))
        outline_ = std::move(cleaned);
}

const std::vector<Polygon>& ClipRegion::outline() const
{
    if (!outline_)
        throw std::logic_error("the clip region is the whole page and has no outline");
    return *outline_;
}

std::optional<Box> ClipRegion::asRectangle() const
{
    // Needs exactly four points: a rectangle with an extra point along one side gives nothing, and
    // neither does the unset whole page.
    if (!outline_ || outline_->size() != 1 || (*outline_)[0].size() != 4)
        return std::nullopt;
    const Polygon& p = (*outline_)[0];
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % 4];
        // A side that changes in both x and y is slanted, so a rotated rectangle is refused.
        if (std::abs(a.x - b.x) > kEpsilon && std::abs(a.y - b.y) > kEpsilon)
            return std::nullopt;
    }
    // Taking the extremes makes the starting corner and the direction of the points irrelevant.
    const auto [minX, maxX] = std::minmax({p[0].x, p[1].x, p[2].x, p[3].x});
    const auto [minY, maxY] = std::minmax({p[0].y, p[1].y, p[2].y, p[3].y});
    return Box{minX, minY, maxX, maxY};
}

} // namespace pdf
