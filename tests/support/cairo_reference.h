// Draws the canvas's inputs with cairo, for comparison in tests and benchmarks.
#pragma once

#include <cairo.h>

#include "canvas/canvas.h"

namespace zindle::testing {

class CairoCanvas {
 public:
  // tolerance is cairo's flattening tolerance in pixels (its own default is 0.1).
  CairoCanvas(int width, int height, double tolerance);
  ~CairoCanvas();
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void clear();
  void fill(const canvas::Path& path, const canvas::Paint& paint, const canvas::Transform& transform, bool anti_alias);
  void stroke(const canvas::Path& path, const canvas::Stroke& stroke, const canvas::Paint& paint,
              const canvas::Transform& transform);
  // The surface as premultiplied RGBA bytes, R first, like a canvas pixmap.
  canvas::Pixmap pixels();

 private:
  void set_path(const canvas::Path& path, const canvas::Transform& transform);
  void set_paint(const canvas::Paint& paint);

  cairo_surface_t* surface_;
  cairo_t* cr_;
  int width_;
  int height_;
};

}  // namespace zindle::testing
