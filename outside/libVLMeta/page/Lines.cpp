#include "outside/libVLMeta/page/Lines.h"

#include <algorithm>
#include <cmath>

namespace vlmeta {
namespace {

// Directions closer than this (degrees) are one direction.
constexpr double SAME_ANGLE = 1.0;
// Baselines closer than this (in the smaller em) are one line.
constexpr double SAME_LINE_EM = 0.5;
// A gap of at least this many space widths is a space.
constexpr double SPACE_GAP = 0.5;

double angleKey(double angle)
{
    return std::round(angle / SAME_ANGLE) * SAME_ANGLE;
}

PlacedChar insertedSpace(double start, double end)
{
    PlacedChar c;
    c.ch = U' ';
    c.start = start;
    c.end = end;
    c.inserted = true;
    return c;
}

// The members' characters move into the line: `members` point into fragments the
// caller gives up.
Line makeLine(std::vector<Fragment*>& members, const TextSettings& settings)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const Fragment* a, const Fragment* b) { return a->start() < b->start(); });
    Line line;
    line.angle = members.front()->angle;
    Segment current;
    bool first = true;
    double previousEnd = 0, previousEm = 0;
    for (Fragment* f : members) {
        const double start = f->start(), end = f->end();
        if (!first) {
            const double gap = start - previousEnd;
            const double s = spaceWidth(std::min(f->em, previousEm), settings.spaceAdjustPerc);
            if (gap > settings.maxSpacesBetweenFragments * s) {
                line.segments.push_back(std::move(current));
                current = Segment{};
            } else if (settings.separateFrags || gap >= SPACE_GAP * s) {
                current.chars.push_back(insertedSpace(previousEnd, start));
            }
        }
        if (current.chars.empty())
            current.chars = std::move(f->chars);
        else
            current.chars.insert(current.chars.end(), f->chars.begin(), f->chars.end());
        current.em = std::max(current.em, f->em);
        first = false;
        previousEnd = end;
        previousEm = f->em;
    }
    line.segments.push_back(std::move(current));
    return line;
}

} // namespace

std::u32string Segment::text() const
{
    std::u32string out;
    out.reserve(chars.size());
    for (const PlacedChar& c : chars)
        out.push_back(c.ch);
    return out;
}

std::u32string Line::text() const
{
    std::u32string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i)
            out.push_back(SPACE_REPL);
        out += segments[i].text();
    }
    return out;
}

std::vector<Line> buildLines(std::vector<Fragment> fragments, const TextSettings& settings)
{
    std::vector<Fragment*> order;
    order.reserve(fragments.size());
    for (Fragment& f : fragments)
        order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const Fragment* a, const Fragment* b) {
        const double ka = angleKey(a->angle), kb = angleKey(b->angle);
        return ka != kb ? ka < kb : a->baseline < b->baseline;
    });

    // Lines still open to fragments further down: a fragment joins the nearest of them
    // within half the smaller em, so a small line between two parts of a large one does
    // not cut it in two.
    struct Building {
        std::vector<Fragment*> members;
        double baseline, em, angle;
    };
    std::vector<Building> done, open;
    for (Fragment* f : order) {
        auto closes = [f](const Building& b) {
            return angleKey(b.angle) != angleKey(f->angle) || f->baseline - b.baseline > SAME_LINE_EM * b.em;
        };
        for (auto it = open.begin(); it != open.end();) {
            if (closes(*it)) {
                done.push_back(std::move(*it));
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        Building* best = nullptr;
        for (Building& b : open) {
            const double distance = std::fabs(f->baseline - b.baseline);
            if (distance <= SAME_LINE_EM * std::min(b.em, f->em) &&
                (!best || distance < std::fabs(f->baseline - best->baseline)))
                best = &b;
        }
        if (best)
            best->members.push_back(f);
        else
            open.push_back(Building{{f}, f->baseline, f->em, f->angle});
    }
    for (Building& b : open)
        done.push_back(std::move(b));
    std::stable_sort(done.begin(), done.end(), [](const Building& a, const Building& b) {
        const double ka = angleKey(a.angle), kb = angleKey(b.angle);
        return ka != kb ? ka < kb : a.baseline < b.baseline;
    });
    std::vector<Line> lines;
    lines.reserve(done.size());
    for (Building& b : done) {
        lines.push_back(makeLine(b.members, settings));
        lines.back().baseline = b.baseline;
    }
    return lines;
}

} // namespace vlmeta
