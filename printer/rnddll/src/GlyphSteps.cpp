/*
 * Computes the spacing between glyph positions, either signed along one axis or as a straight-line
 * distance. `stepMeasureFor` picks the measure from the run's flags and the font's escapement;
 * `stepBetween` and `stepsWithin` then apply it through `withMeasure`, which turns the runtime
 * value into a template argument.
 */
#include "GlyphSteps.h"

#include <cmath>
#include <type_traits>

namespace rnd {
namespace {

// Differences are taken in unsigned arithmetic: positions far apart wrap instead of overflowing.
std::int32_t difference(LONG a, LONG b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

template <StepMeasure M>
std::int32_t step(POINTL from, POINTL to)
{
    if constexpr (M == StepMeasure::Right)
        return difference(to.x, from.x);
    else if constexpr (M == StepMeasure::Left)
        return difference(from.x, to.x);
    else if constexpr (M == StepMeasure::Down)
        return difference(to.y, from.y);
    else if constexpr (M == StepMeasure::Up)
        return difference(from.y, to.y);
    else {
        // Working in doubles keeps the squares from overflowing. Offsets of 3 and 4 give 5; the
        // result has no sign, so direction is lost.
        const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
        return static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy) + 0.5);
    }
}

// Calls f with the measure as a compile-time constant.
template <class F>
decltype(auto) withMeasure(StepMeasure m, F&& f)
{
    using M = StepMeasure;
    switch (m) {
    case M::Right:
        return f(std::integral_constant<M, M::Right>{});
    case M::Left:
        return f(std::integral_constant<M, M::Left>{});
    case M::Down:
        return f(std::integral_constant<M, M::Down>{});
    case M::Up:
        return f(std::integral_constant<M, M::Up>{});
    case M::Distance:
        // Leaves the switch for the shared return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return f(std::integral_constant<M, M::Distance>{});
}

} // namespace

// A nonzero escapement overrides both flags, since a turned run follows neither axis.
StepMeasure stepMeasureFor(FLONG flags, std::int32_t escapement)
{
    if (escapement != 0)
        return StepMeasure::Distance;
    const bool vertical = flags & SO_VERTICAL, reversed = flags & SO_REVERSED;
    if (vertical)
        return reversed ? StepMeasure::Up : StepMeasure::Down;
    return reversed ? StepMeasure::Left : StepMeasure::Right;
}

std::int32_t stepBetween(StepMeasure measure, POINTL from, POINTL to)
{
    return withMeasure(measure, [&](auto m) { return step<decltype(m)::value>(from, to); });
}

// `out` needs room for n - 1 values; with `n` of 0 or 1 nothing is written. Measured Right, x
// positions 10, 25, 37 give 15 and 12.
void stepsWithin(StepMeasure measure, const GLYPHPOS* positions, std::size_t n, std::int32_t* out)
{
    withMeasure(measure, [&](auto m) {
        for (std::size_t i = 1; i < n; ++i)
            out[i - 1] = step<decltype(m)::value>(positions[i - 1].ptl, positions[i].ptl);
    });
}

} // namespace rnd
