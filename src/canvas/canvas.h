// Drawing paths into pixmaps. Every call takes all of its inputs: no current state.
#pragma once

#include "canvas/paint.h"
#include "canvas/path.h"
#include "canvas/pixmap.h"
#include "canvas/transform.h"

namespace zindle::canvas {

enum class LineCap : std::uint8_t { BUTT, ROUND };

// Joins are miters, cut to a bevel where the miter would be longer than
// miter_limit x width / 2 from the join.
struct Stroke {
  float width = 1;
  LineCap cap = LineCap::BUTT;
  float miter_limit = 4;
};

// Fills with the non-zero rule and blends source-over. With anti_alias the coverage of
// each pixel is its exact covered area; without, a pixel is in when its centre is.
// Empty, degenerate or non-finite input draws nothing.
void fill_path(Pixmap& pixmap, const Path& path, const Paint& paint, const Transform& transform, bool anti_alias);

// Strokes the path (anti-aliased) by filling its outline. The width is in path units and
// scales with the transform; a width that is not positive draws nothing.
void stroke_path(Pixmap& pixmap, const Path& path, const Stroke& stroke, const Paint& paint,
                 const Transform& transform);

}  // namespace zindle::canvas
