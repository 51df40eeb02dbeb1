// Pieces the three figures share: the first steps of every draw, the usual placement of a
// part, and the limb geometry.
#pragma once

#include "draw.h"
#include "mesh3d.h"
#include "skins/skin.h"

namespace zindle {

// Turns the figure and prepares its renderer for this frame; returns the yaw.
float begin_figure(FigureKit& kit, const DrawTarget& target, bool spin, const Pose& pose, double time);

// Scale by size, turn by yaw about the vertical, move to position.
Transform3 turned_placement(Vec3 position, float yaw, Vec3 size);

// side -1 is the limb on the left of the screen, +1 the one on the right.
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

// 0.6 to 1 and back, a triangle wave of period 2 / speed seconds.
float light_pulse(double speed, double time);

// Where a light on the front of a body of the given half width and half depth appears as
// the figure turns.
float front_light_x(float yaw, float half_width, float half_depth);

}  // namespace zindle
