// Pieces the three figures share: the first steps of every draw, the usual placement of a
// part, and the limb geometry.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "canvas/shapes.h"
#include "figures/figure.h"
#include "mesh3d/renderer.h"

namespace zindle {

// A figure drawn with the shared kit: its renderer and the four shared meshes, built first.
// Tests and benchmarks reach the renderer through kit().
class KitFigure : public Skin {
 public:
  explicit KitFigure(Mesh smooth_shape) : kit_(make_figure_kit(std::move(smooth_shape))) {}
  FigureKit& kit() { return kit_; }

 protected:
  FigureKit kit_;
};

// Turns the figure and prepares its renderer for this frame; returns the yaw.
float begin_figure(FigureKit& kit, const DrawTarget& target, bool spin, const Pose& pose, double time);

// Scale by size, turn by yaw about the vertical, move to position.
Transform3 turned_placement(Vec3 position, float yaw, Vec3 size);

// side -1 is the limb on the left of the screen, +1 the one on the right.
// The foot's x before the figure turns.
float foot_x(int side, double stance);

struct LegPoints {
  Vec3 hip;
  Vec3 foot;
};
LegPoints leg_points(int side, double stance, float yaw);

struct ArmPoints {
  Vec3 shoulder;
  Vec3 elbow;
  Vec3 hand;
};
// angle_degrees: 0 hanging, 90 pointing sideways.
ArmPoints arm_points(int side, double angle_degrees, float yaw);

// How far an arm is raised for its lights: 0 from 10 degrees behind hanging, 1 from 60 up.
float arm_light_level(double angle_degrees);

// 0.6 to 1 and back, a triangle wave of period 2 / speed seconds.
float light_pulse(double speed, double time);

// Where a light on the front of a body of the given half width and half depth appears as
// the figure turns.
float front_light_x(float yaw, float half_width, float half_depth);

struct ChestLight {
  float x;
  float y;
  float radius;
  std::uint32_t colour;
  std::uint8_t alpha;
};

// A thin band across the front of each boot, drawn over the resolved figure.
void draw_boot_bands(const DrawTarget& target, std::span<const LegPoints> legs, std::uint32_t colour);

}  // namespace zindle
