// The figures' renderers, one per frame size in use. Every pet's figure is drawn on the
// user-interface thread one after another, so a renderer's sample grid and scratch serve
// every figure drawn at its size instead of each figure keeping megabytes of its own.
#pragma once

#include <cstdint>

#include "mesh3d/renderer.h"

namespace zindle {

// Puts the renderer for frames of width x height into `kit`, taking it from the kit that
// drew at that size last. The kit keeps it, and its draws stay readable, until another
// kit draws at that size.
void take_shared_renderer(FigureKit& kit, std::uint32_t width, std::uint32_t height);

// Keeps the renderer `kit` holds for the next kit drawing at its size; for a kit that is
// going away.
void return_shared_renderer(FigureKit& kit);

}  // namespace zindle
