#pragma once
// The clip of a page as the graphics engine keeps it for a driver: the area inside every clip
// path set since the state was saved, as closed outlines in device pixels (curves flattened, as
// the engine's region outline has no curves).

#include <cstdint>
#include <optional>
#include <vector>

namespace pdf {

struct Point {
    double x, y;
};
using Polygon = std::vector<Point>;

struct Box {
    double left, top, right, bottom;
};

class ClipRegion {
public:
    // Narrows the region to the inside of `outline`; `id` names the new region (the driver
    // writes a clip again only when the id changes). The intersection is exact when one
    // side lies inside the other or either side is one convex outline (rectangles, circles,
    // rotated boxes: what pages clip to); of two other ones the smaller stands for both.
    void intersect(std::vector<Polygon> outline, std::uint32_t id);

    // No clip path set: the whole page.
    bool unlimited() const { return !outline_; }
    // Clipped away entirely: nothing draws.
    bool empty() const { return outline_ && outline_->empty(); }
    const std::vector<Polygon>& outline() const;
    std::uint32_t id() const { return id_; }
    // The outline when it is one axis-parallel rectangle.
    std::optional<Box> asRectangle() const;

private:
    std::optional<std::vector<Polygon>> outline_;
    std::uint32_t id_ = 0;
};

} // namespace pdf
