#include "canvas/canvas.h"

#include <cmath>
#include <type_traits>

#include "canvas/blend.h"
#include "canvas/flatten.h"
#include "canvas/rasterizer.h"
#include "canvas/stroker.h"

namespace zindle::canvas {
namespace {

// Curves are flattened to within this many pixels; well under a tenth of a pixel.
constexpr float FLATTEN_TOLERANCE = 0.02f;

struct Scratch {
  Polylines centre;
  Polylines outline;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

bool usable(const Pixmap& pixmap) {
  return pixmap.width > 0 && pixmap.height > 0 &&
         pixmap.pixels.size() >= static_cast<std::size_t>(pixmap.width) * pixmap.height * 4;
}

// Fills device-space polylines with the paint; transform is the path's, for gradients.
void paint_polylines(Pixmap& pixmap, const Polylines& polylines, const Paint& paint, const Transform& transform,
                     bool anti_alias) {
  if (const auto* colour = std::get_if<Colour>(&paint)) {
    if (colour->a == 0) return;
    SolidBlend blend = solid_blend(pixmap, *colour);
    rasterize(polylines, pixmap.width, pixmap.height, anti_alias, solid_sink(blend));
    return;
  }
  const auto& gradient = std::get<RadialGradient>(paint);
  if (gradient.first.colour.a == 0 && gradient.second.colour.a == 0) return;
  GradientBlend blend{&pixmap, {}, gradient};
  if (!invert(transform, blend.to_paint)) return;
  rasterize(polylines, pixmap.width, pixmap.height, anti_alias, gradient_sink(blend));
}

}  // namespace

void fill_path(Pixmap& pixmap, const Path& path, const Paint& paint, const Transform& transform, bool anti_alias) {
  if (!usable(pixmap) || is_empty(path)) return;
  Polylines& device = scratch().centre;
  if (!flatten(path, transform, FLATTEN_TOLERANCE, device)) return;
  paint_polylines(pixmap, device, paint, transform, anti_alias);
}

void stroke_path(Pixmap& pixmap, const Path& path, const Stroke& stroke, const Paint& paint,
                 const Transform& transform) {
  if (!usable(pixmap) || is_empty(path) || !(stroke.width > 0) || !std::isfinite(stroke.width)) return;
  if (!is_finite(transform)) return;
  const float scale = max_scale(transform);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  // The outline is built in path space, so a stretching transform stretches the pen too;
  // the tolerance is scaled so that it still holds in pixels.
  const float tolerance = FLATTEN_TOLERANCE / scale;
  Scratch& s = scratch();
  if (!flatten(path, identity(), tolerance, s.centre)) return;
  stroke_outline(s.centre, stroke, tolerance, s.outline);
  for (Point& p : s.outline.points) {
    p = apply(transform, p);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  }
  paint_polylines(pixmap, s.outline, paint, transform, true);
}

}  // namespace zindle::canvas
