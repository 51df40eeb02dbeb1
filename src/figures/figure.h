// The figure interface: each pet window owns one Skin that draws the 3D figure.
#pragma once

#include <memory>
#include <string_view>

#include "model/mood.h"

namespace zindle {

struct DrawTarget;

// The frame a figure is drawn in, in logical pixels (1/96 inch): a pet's window has this
// size, and its frame at display scale s is ceil(s width) x ceil(s height) pixels.
constexpr double PET_LOGICAL_WIDTH = 170;
constexpr double PET_LOGICAL_HEIGHT = 192;

// The pose handed to a figure each frame; every field but pose8 starts at 0.
struct Pose {
  double shift_x = 0.0;
  double shift_y = 0.0;
  double tilt = 0.0;  // degrees
  double head_sway = 0.0;
  double head_bob = 0.0;
  double arm_left = 0.0;   // degrees, 0 hanging, 90 horizontal
  double arm_right = 0.0;  // degrees
  double stance = 0.0;
  double pose8 = 1.0;
  double lean = 0.0;  // radians
};

// Per frame the caller runs before_frame, x_offset, then draw.
class Skin {
 public:
  virtual ~Skin() = default;
  virtual void before_frame() {}
  // Horizontal offset of the figure inside the frame, in logical pixels.
  virtual float x_offset() const = 0;
  virtual void draw(DrawTarget& target, Mood mood, const Pose& pose, double time) = 0;
};

// "dedovureda" and "zivuruda" pick those figures; anything else (compared exactly) is
// zindlemesh. The figure turns steadily when ZINDLE_3D_SPIN asks for it.
std::unique_ptr<Skin> create_skin(std::string_view skin_id);
// The same with the steady turn given rather than read from the environment.
std::unique_ptr<Skin> create_skin(std::string_view skin_id, bool spin);

// The figure's turn about its vertical axis, radians.
float figure_yaw(bool spin, double tilt, double lean, double time);

struct AxisPoint {
  float x;
  float z;
};

// Turns (x, z) by yaw about the figure's axis x = 50, z = 0.
AxisPoint turn_about_axis(float x, float z, float yaw);

}  // namespace zindle
