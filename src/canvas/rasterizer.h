// Scan conversion: polylines in pixel coordinates become per-row coverage, handed to a
// blender row by row. Raster only: it knows nothing of shapes or paints.
#pragma once

#include <cstdint>

#include "canvas/flatten.h"

namespace zindle::canvas {

// Receives coverage row by row, rows in order, every pixel inside the pixmap:
// blit_cells gives pixel x0 + i the coverage cells[i] (0..255) for x0 <= x < x1, and
// blit_run gives every pixel of [x0, x1) the same coverage (the inside of a shape).
struct RowSink {
  void (*blit_cells)(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, const std::uint8_t* cells);
  void (*blit_run)(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint8_t coverage);
  void* context;
};

// Fills every contour (each taken as closed) with the non-zero rule, clipped to a
// width x height pixmap. With anti_alias the coverage is the exact covered area of each
// pixel, also where contours overlap; without, a pixel is covered when its centre is.
// Points wholly outside the pixmap draw nothing.
void rasterize(const Polylines& polylines, std::int32_t width, std::int32_t height, bool anti_alias, RowSink sink);

}  // namespace zindle::canvas
