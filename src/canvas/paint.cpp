/*
 * Builds a radial gradient after checking its geometry and stop offsets, so that blending can
 * divide by the radius.
 */
#include "canvas/paint.h"

#include <cmath>

namespace zindle::canvas {

std::optional<RadialGradient> make_radial_gradient(Point centre, float radius, GradientStop first,
                                                   GradientStop second) {
  // The negated comparison also refuses NaN.
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
    return std::nullopt;
  }
  // Equal offsets are allowed and give a hard edge; a NaN offset fails.
  if (!(first.offset >= 0 && first.offset <= second.offset && second.offset <= 1)) return std::nullopt;
  return RadialGradient{centre, radius, first, second};
}

}  // namespace zindle::canvas
