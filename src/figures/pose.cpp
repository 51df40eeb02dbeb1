/*
 * Turns a mood and two clocks into body offsets and joint angles, then builds the matrix that
 * places the figure in its frame. One function per pose writes only the fields it animates; the
 * others keep the defaults of Pose. Steady loops run on the time since creation, so they hold
 * their phase across a mood change, while reactions and the happy hop run on the time since that
 * change. The matrix uses only the shifts and the tilt; limbs and head are left to the drawing
 * code.
 */
#include "figures/pose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/shapes.h"

namespace zindle {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double TAU = 2 * PI;

void idle_pose(Pose& pose, double d) {
  const double e = 0.22 * d;
  pose.shift_y = (wave(e) - 0.5) * 3;
  pose.tilt = std::cos(TAU * e) * 1.2;
  pose.head_sway = std::cos(TAU * e - 0.5) * 1.5;
  pose.head_bob = wave(e - 0.06) - 0.5;
  pose.arm_left = std::sin(TAU * e - 0.6) * 3;
  // Adding PI flips the sine, so the arms swing against each other: when the left is at 3, the
  // right is at -3.
  pose.arm_right = std::sin(TAU * e + (PI - 0.6)) * 3;
}

void working_pose(Pose& pose, double d, double m) {
  const double e = 1.5 * d;
  const double f = wave(e);
  // The arms pump hard right after the change and settle to a steadier beat.
  double o = m <= 0 ? 8.8 : (spring(6, 4.4 * PI, m, 0) * 0.6 + 0.4) * 22;
  // The 8.8 used at m <= 0 is 0.4 * 22, the value the formula gives when the spring is 0.
  o *= (wave(1.33 * e) - 0.5) * 2;
  pose.shift_y = -2.2 * f;
  pose.tilt = std::cos(TAU * e) * 2.6;
  pose.head_bob = wave(e - 0.05) * 1.2;
  // The same o is added on one side and taken off the other, so the two angles sum to 60: o = 8
  // gives 38 and 22.
  pose.arm_left = 30 + o;
  pose.arm_right = 30 - o;
  pose.stance = 1.5 * f;
}

void question_pose(Pose& pose, double d, double m) {
  const double g = spring(4.5, 3.2 * PI, m, 0);
  const double q = 0.6 * PI * d;
  const double k = std::min(1.0, m / 0.6);
  pose.shift_y = std::sin(q) * k;
  pose.tilt = 2 * g;
  pose.head_sway = 12 * g;
  pose.arm_left = 2 * k * std::sin(q - 0.5);
  pose.arm_right = 34 * spring(5, 3.6 * PI, m, 0);
}

void error_pose(Pose& pose, double d, double m) {
  pose.shift_y = 2 * std::min(1.0, m / 0.4);
  // The wobble fades in over 0.3 s and out between 8 s and 9 s.
  const double fade = std::min(1.0, m / 0.3) * (9 - m < 0 ? 0.0 : std::min(1.0, 9 - m));
  // The fade scales only this wobble; at m = 8.5 it is 0.5 and the swing is 0.7 either way.
  pose.tilt = std::sin(5.2 * PI * d) * 1.4 * fade;
  pose.head_bob = 3.5 * spring(3.5, 2.4 * PI, m, 0);
  pose.arm_left = -8 * spring(4, 2.8 * PI, m, 0);
  pose.arm_right = pose.arm_left;
}

void happy_pose(Pose& pose, double d, double m) {
  const double j = std::fmod(m, 0.55);
  const double f = std::exp(-0.9 * std::max(m, 0.0)) * 0.62 + 0.38;
  const double g = std::sin(j / 0.55 * PI);
  // Negative y is up. The hop's height decays from 7 towards 7 * 0.38 = 2.66 but never stops.
  pose.shift_y = -7 * f * g;
  // The spring runs at double speed and its clock stops at 1 once m reaches 0.5, so the arms then
  // hold their height.
  const double h = 2 * std::min(m, 0.5);
  double arm = h > 0 ? 62 * spring(5, 4 * PI, h, 0) : 0;
  // While the spring is below 54, a ramp replaces it: m = 0.05 gives 18, and 54 is reached at 0.15
  // s.
  if (h <= 0 || arm < 54) arm = 54 * std::min(1.0, m / 0.15);
  pose.arm_left = std::sin(TAU * d - 0.4) * 4 * f + arm;
  pose.arm_right = pose.arm_left;
  pose.tilt = 2 * g * f + std::sin(2.2 * PI * d) * 4 * f;
  pose.stance = 2 * f + g;
  pose.head_bob = -1.5 * g * f;
}

void sneaky_pose(Pose& pose, double d, double m) {
  const double k = std::min(1.0, m / 0.4);
  const double u = 0.8 * d;
  pose.shift_y = wave(u) * 0.8 + 1.5 * k;
  pose.tilt = std::cos(TAU * u) * 1.2;
  const double n = 26 * spring(5, 4 * PI, m, 0);
  pose.arm_left = 7 * std::sin(4.4 * PI * d) + n;
  pose.arm_right = n - 7 * std::sin(4.4 * PI * d);
  pose.head_bob = 2 * k;
  pose.head_sway = std::sin(PI * d) * 3.5;
  pose.stance = 1;
}

}  // namespace

Pose pose_for_mood(Mood mood, double since_created, double since_mood) {
  Pose pose;
  const double d = since_created;
  const double m = since_mood;
  if (mood == Mood::Idle) {
    idle_pose(pose, d);
  } else if (mood == Mood::Working) {
    working_pose(pose, d, m);
  } else if (mood == Mood::Question) {
    question_pose(pose, d, m);
  } else if (mood == Mood::Error) {
    error_pose(pose, d, m);
  } else if (mood == Mood::Happy || mood == Mood::Done) {
    happy_pose(pose, d, m);
  } else if (mood == Mood::Sneaky) {
    sneaky_pose(pose, d, m);
  }
  return pose;
}

// Apply this to the drawn look only: pose_for_mood tells Sneaky from Working, so mapping first
// would lose the sneaky movement.
Mood figure_mood(Mood mood) {
  if (mood == Mood::Done) return Mood::Happy;
  if (mood == Mood::Sneaky) return Mood::Working;
  return mood;
}

Transform2 figure_transform(float s, float x_offset, const Pose& pose) {
  const float dx = x_offset + static_cast<float>(pose.shift_x);
  const float dy = static_cast<float>(pose.shift_y);
  const float px = 50 + dx;
  const float py = 50 + dy;
  // The factor applied last in the code acts on a point first. With s = 2, x_offset 10 and a
  // default pose, (50, 50) shifts to (60, 50), scales to (83.64, 69.7), then to (167.28, 139.4),
  // and moves down 54.4.
  Transform2 t = canvas::multiply(canvas::translate(0, 27.2f * s), canvas::scale(s));
  t = canvas::multiply(t, canvas::scale(FIGURE_SCALE));
  t = canvas::multiply(t, canvas::translate(px, py));
  t = canvas::multiply(t, canvas::rotate_degrees(static_cast<float>(pose.tilt)));
  // The pivot includes the shift, so the tilt turns the figure about its own moved centre.
  t = canvas::multiply(t, canvas::translate(-px, -py));
  return canvas::multiply(t, canvas::translate(dx, dy));
}

}  // namespace zindle
