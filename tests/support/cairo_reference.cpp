/*
 * Draws filled and stroked canvas paths into an in-memory cairo image and copies it out as a
 * pixmap. Each draw loads the transform and path first, then the paint, then its own drawing
 * settings, and paints over what is already there until clear is called. The surface and context
 * live as long as the object, which owns both.
 */
#include "support/cairo_reference.h"

#include <cstring>
#include <variant>

namespace zindle::testing {

// The context is created from the surface, so surface_ must stay declared before cr_.
CairoCanvas::CairoCanvas(int width, int height, double tolerance)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)),
      width_(width),
      height_(height) {
  cairo_set_tolerance(cr_, tolerance);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

CairoCanvas::~CairoCanvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void CairoCanvas::clear() {
  // Cairo requires a flush before its pixels are touched directly and mark_dirty after they are
  // changed. Stride times height also covers any padding at the row ends.
  cairo_surface_flush(surface_);
  std::memset(cairo_image_surface_get_data(surface_), 0,
              static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) * height_);
  cairo_surface_mark_dirty(surface_);
}

void CairoCanvas::set_path(const canvas::Path& path, const canvas::Transform& t) {
  cairo_matrix_t matrix;
  // Cairo takes the terms column by column, so x' = sx * x + kx * y + tx and y' = ky * x + sy * y
  // + ty. The matrix must be set before the points are added, since each is transformed on entry.
  cairo_matrix_init(&matrix, t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
  cairo_set_matrix(cr_, &matrix);
  cairo_new_path(cr_);
  std::size_t i = 0;
  const auto& p = path.points;
  canvas::Point current{};
  for (const canvas::Verb verb : path.verbs) {
    switch (verb) {
      case canvas::Verb::MOVE:
        current = p[i++];
        cairo_move_to(cr_, current.x, current.y);
        break;
      case canvas::Verb::LINE:
        current = p[i++];
        cairo_line_to(cr_, current.x, current.y);
        break;
      case canvas::Verb::QUAD: {
        const canvas::Point c = p[i], end = p[i + 1];
        i += 2;
        // Cairo has no quadratic curve, so this builds the equal cubic, with each control point
        // two thirds of the way from an end to c. On one axis, 0, 3, 6 gives controls 2 and 4.
        cairo_curve_to(cr_, current.x + 2.0 / 3 * (c.x - current.x), current.y + 2.0 / 3 * (c.y - current.y),
                       end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y), end.x, end.y);
        current = end;
        break;
      }
      case canvas::Verb::CUBIC:
        cairo_curve_to(cr_, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
        current = p[i + 2];
        i += 3;
        break;
      case canvas::Verb::CLOSE: cairo_close_path(cr_); break;
    }
  }
}

void CairoCanvas::set_paint(const canvas::Paint& paint) {
  if (const auto* colour = std::get_if<canvas::Colour>(&paint)) {
    cairo_set_source_rgba(cr_, colour->r / 255.0, colour->g / 255.0, colour->b / 255.0, colour->a / 255.0);
    return;
  }
  const auto& g = std::get<canvas::RadialGradient>(paint);
  cairo_pattern_t* pattern = cairo_pattern_create_radial(g.centre.x, g.centre.y, 0, g.centre.x, g.centre.y, g.radius);
  for (const canvas::GradientStop& stop : {g.first, g.second}) {
    cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.colour.r / 255.0, stop.colour.g / 255.0,
                                      stop.colour.b / 255.0, stop.colour.a / 255.0);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // The source is fixed to the matrix in force now, so set_path has to run first. Cairo takes its
  // own reference to the pattern, which lets ours be dropped next.
  cairo_set_source(cr_, pattern);
  cairo_pattern_destroy(pattern);
}

void CairoCanvas::fill(const canvas::Path& path, const canvas::Paint& paint, const canvas::Transform& transform,
                       bool anti_alias) {
  set_path(path, transform);
  set_paint(paint);  // the gradient is in user space, under the path's matrix
  cairo_set_antialias(cr_, anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_fill(cr_);
}

void CairoCanvas::stroke(const canvas::Path& path, const canvas::Stroke& stroke, const canvas::Paint& paint,
                         const canvas::Transform& transform) {
  set_path(path, transform);
  set_paint(paint);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  // The width is in user units and scales with the transform: 2 under a scale of 3 draws 6 pixels
  // wide.
  cairo_set_line_width(cr_, stroke.width);
  cairo_set_line_cap(cr_, stroke.cap == canvas::LineCap::ROUND ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_miter_limit(cr_, stroke.miter_limit);
  cairo_stroke(cr_);
}

canvas::Pixmap CairoCanvas::pixels() {
  cairo_surface_flush(surface_);
  canvas::Pixmap out = *canvas::create_pixmap(width_, height_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::uint32_t v;
      // Cairo stores a pixel as a native-endian 32-bit word with alpha on top, so shifts work on
      // either byte order: 0x80402010 gives R 0x40, G 0x20, B 0x10, A 0x80.
      std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
      std::uint8_t* p = out.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(v >> 16);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v);
      p[3] = static_cast<std::uint8_t>(v >> 24);
    }
  }
  return out;
}

}  // namespace zindle::testing
