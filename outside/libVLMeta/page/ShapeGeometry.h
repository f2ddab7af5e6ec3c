#pragma once

#include "outside/libVLMeta/page/Canvas.h"
#include "platform/emf/Transform.h"

// Outlines of the shape records, built in logical units and mapped to device pixels point
// by point (cubic segments stay exact under any affine map).
namespace vlmeta {

enum class ArcKind { Open, FromCurrent, Chord, Pie };

void appendRectangle(Path& path, const RectD& box, const emf::XForm& toDevice);
void appendEllipse(Path& path, const RectD& box, const emf::XForm& toDevice);
void appendRoundRect(Path& path, const RectD& box, double cornerWidth, double cornerHeight,
                     const emf::XForm& toDevice);
// The arc of the ellipse in `box` from the ray towards `from` to the ray towards `to`,
// counter-clockwise on the page unless `clockwise`. FromCurrent starts with a line from
// `current`; Chord closes with a line, Pie through the centre. Returns the arc's end point
// (logical).
emf::PointD appendArc(Path& path, const RectD& box, emf::PointD from, emf::PointD to, ArcKind kind, bool clockwise,
                      emf::PointD current, const emf::XForm& toDevice);
// A line from the path's current point to the circle, then the arc (degrees,
// counter-clockwise). Returns the end point (logical).
emf::PointD appendAngleArc(Path& path, emf::PointD centre, double radius, double startDegrees, double sweepDegrees,
                           const emf::XForm& toDevice);

} // namespace vlmeta
