// Turns polylines into the closed outline of their stroke, ready to be filled with the
// non-zero rule. Geometry only: it knows nothing of pixels.
#pragma once

#include "canvas/canvas.h"
#include "canvas/flatten.h"

namespace zindle::canvas {

// The outline of centre stroked with stroke.width (in the polylines' own units); curves
// (round caps) are flattened within the tolerance. Every outline piece winds the same
// way, so overlapping pieces fill as their union under the non-zero rule.
void stroke_outline(const Polylines& centre, const Stroke& stroke, float tolerance, Polylines& outline);

}  // namespace zindle::canvas
