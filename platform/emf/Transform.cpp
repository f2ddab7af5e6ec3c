/*
 * Composes affine transforms and tests whether one can be inverted.
 */
#include "platform/emf/Transform.h"

#include <cmath>
#include <initializer_list>

namespace emf {

bool XForm::usable() const
{
    for (double v : {m11, m12, m21, m22, dx, dy}) {
        if (!std::isfinite(v))
            return false;
    }
    const double det = m11 * m22 - m12 * m21;
    // Relative to the matrix's size, so that a uniformly tiny but regular scale passes.
    const double scale = std::fabs(m11) + std::fabs(m12) + std::fabs(m21) + std::fabs(m22);
    // A scale of 1e-9 on both axes has determinant 1e-18, well above its limit of 4e-30, and
    // passes; rows (1, 2) and (2, 4) give 0 and fail.
    return std::isfinite(det) && scale > 0 && std::fabs(det) > 1e-12 * scale * scale;
}

XForm then(const XForm& a, const XForm& b)
{
    XForm r;
    r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
    r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
    r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
    r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
    // The first offset passes through the second matrix: moving by 5, then doubling, gives 10.
    r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
    r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
    return r;
}

} // namespace emf
