#pragma once

// The spacing of a text record: the step from each glyph's position to the next one's.

#include "printer/platform/ddi.h"

#include <cstddef>
#include <cstdint>

namespace rnd {

// How a step is measured: along the run's axis in its direction, or as the distance between
// the two positions (a turned font).
enum class StepMeasure { Right, Left, Down, Up, Distance };

// The measure for a run with the engine's SO_ flags, in a font turned by `escapement`.
StepMeasure stepMeasureFor(FLONG flags, std::int32_t escapement);

// The step from `from` to `to`.
std::int32_t stepBetween(StepMeasure measure, POINTL from, POINTL to);

// The n - 1 steps between `n` positions, into `out`; the measure is chosen once, not per glyph.
void stepsWithin(StepMeasure measure, const GLYPHPOS* positions, std::size_t n, std::int32_t* out);

} // namespace rnd
