#pragma once

namespace emf {

struct PointD {
    double x = 0, y = 0;
};

// An affine transform as the format writes it: x' = m11 x + m21 y + dx,
// y' = m12 x + m22 y + dy.
struct XForm {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    PointD apply(PointD p) const { return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy}; }
    // The linear part only (for directions and lengths).
    PointD applyLinear(PointD v) const { return {m11 * v.x + m21 * v.y, m12 * v.x + m22 * v.y}; }

    // True when every element is finite and the matrix can be inverted: the only
    // transforms a device context accepts.
    bool usable() const;
};

// The transform that applies `first`, then `second`.
XForm then(const XForm& first, const XForm& second);

} // namespace emf
