// What a fill or stroke puts down: a solid colour or a two-stop radial gradient.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "canvas/geometry.h"

namespace zindle::canvas {

// Straight (not premultiplied) alpha; premultiplied when it reaches the pixels.
struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct GradientStop {
  float offset = 0;  // 0..1 along the radius
  Colour colour;
};

// Colours are interpolated between the stops and padded beyond them. Coordinates are
// in path space: the draw's transform moves the gradient with the shape.
struct RadialGradient {
  Point centre;
  float radius = 0;
  GradientStop first;
  GradientStop second;
};

// Nothing when the radius is not a positive finite number or the stops are out of order.
std::optional<RadialGradient> make_radial_gradient(Point centre, float radius, GradientStop first, GradientStop second);

using Paint = std::variant<Colour, RadialGradient>;

}  // namespace zindle::canvas
