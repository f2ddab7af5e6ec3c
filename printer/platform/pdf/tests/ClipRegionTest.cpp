// The clip region's intersection of outlines, without a page: what remains of each pair.

#include "printer/platform/pdf/ClipRegion.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using pdf::ClipRegion;
using pdf::Polygon;

double areaOf(const std::vector<Polygon>& outline)
{
    double sum = 0;
    for (const Polygon& p : outline)
        for (std::size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            sum += a.x * b.y - b.x * a.y;
        }
    return std::abs(sum) / 2;
}

Polygon square(double left, double top, double side)
{
    return {{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}};
}

TEST(ClipRegion, AnOutlineNarrowsTheRegionToWhatLiesInsideBoth)
{
    // A 10 × 10 square; a larger square with a 10 × 4 notch from its right side into the
    // square's right half (not convex); a pentagram around it (its sides cross: not convex either).
    const Polygon box = square(0, 0, 10);
    const Polygon notched = {{-5, -5}, {15, -5}, {15, 3}, {5, 3}, {5, 7}, {15, 7}, {15, 15}, {-5, 15}};
    Polygon star;
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({5 + 40 * std::cos(angle), 5 + 40 * std::sin(angle)});
    }
    struct Case {
        const char* name;
        std::vector<Polygon> first, second;
        double area;
    };
    const Case cases[] = {
        {"square, then a notched outline", {box}, {notched}, 100 - 5 * 4},
        {"notched outline, then a square", {notched}, {box}, 100 - 5 * 4},
        {"square, then a star whose middle holds it", {box}, {star}, 100},
        {"square, then a square overlapping a quarter", {box}, {square(5, 5, 10)}, 25},
        {"two squares apart", {box}, {square(20, 20, 10)}, 0},
        // Neither convex: the smaller stands for both.
        {"notched outline, then a star", {notched}, {star}, 400 - 10 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipRegion region;
        EXPECT_TRUE(region.unlimited());
        region.intersect(c.first, 1);
        region.intersect(c.second, 2);
        EXPECT_EQ(region.id(), 2u);
        EXPECT_FALSE(region.unlimited());
        EXPECT_EQ(region.empty(), c.area == 0);
        EXPECT_NEAR(areaOf(region.outline()), c.area, 1e-6);
    }
}

} // namespace
