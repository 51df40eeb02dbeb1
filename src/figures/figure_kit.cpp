/*
 * Prepares the renderer for a frame and turns pose angles into points for limbs and lights. Limb
 * points are laid out facing front and then turned about the figure's axis, so they already
 * include the yaw.
 */
#include "figures/figure_kit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zindle {

float begin_figure(FigureKit& kit, const DrawTarget& target, bool spin, const Pose& pose, double time) {
  const float yaw = figure_yaw(spin, pose.tilt, pose.lean, time);
  const auto width = static_cast<std::uint32_t>(target.pixmap.width);
  const auto height = static_cast<std::uint32_t>(target.pixmap.height);
  // The renderer must be taken before begin_frame, which works on kit.renderer.
  take_shared_renderer(kit, width, height);
  begin_frame(kit.renderer, width, height, target.transform);
  return yaw;
}

Transform3 turned_placement(Vec3 position, float yaw, Vec3 size) {
  return compose(compose(translation(position), rotation_y(yaw)), scaling(size.x, size.y, size.z));
}

float foot_x(int side, double stance) {
  const float k = static_cast<float>(side);
  // A positive stance moves both feet outwards, as k mirrors it.
  return 50 + 7 * k + k * static_cast<float>(stance);
}

LegPoints leg_points(int side, double stance, float yaw) {
  const AxisPoint hip = turn_about_axis(50 + 5 * static_cast<float>(side), 0, yaw);
  const AxisPoint foot = turn_about_axis(foot_x(side, stance), 0, yaw);
  return {{hip.x, 69, hip.z}, {foot.x, 89, foot.z}};
}

ArmPoints arm_points(int side, double angle_degrees, float yaw) {
  const float k = static_cast<float>(side);
  // For side 1 at yaw 0, a hanging arm has its hand at (67.5, 62); at 90 degrees lift is 1 and the
  // hand is at (63.5, 48).
  const float lift = static_cast<float>(std::sin(angle_degrees * std::numbers::pi / 180.0));
  const AxisPoint shoulder = turn_about_axis(50 + 11.5f * k, 0, yaw);
  const AxisPoint hand = turn_about_axis(50 + 17.5f * k - 4 * k * lift, 0, yaw);
  const float hand_y = 62 - 14 * lift;
  const Vec3 elbow{(shoulder.x + hand.x) / 2 + 1.2f * k * std::cos(yaw), (50 + hand_y) / 2,
                   (shoulder.z + hand.z) / 2 + 2};
  return {{shoulder.x, 50, shoulder.z}, elbow, {hand.x, hand_y, hand.z}};
}

float arm_light_level(double angle_degrees) {
  // An angle of 25 degrees gives 0.5.
  return std::clamp(static_cast<float>((angle_degrees + 10) / 70), 0.0f, 1.0f);
}

float light_pulse(double speed, double time) {
  // With speed 1 the value is 1 at time 0, 0.6 at 1 second and 1 again at 2.
  return static_cast<float>(0.6 + 0.4 * std::fabs(std::fmod(speed * time, 2.0) - 1.0));
}

float front_light_x(float yaw, float half_width, float half_depth) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  return 50 + 0.72f * s * std::sqrt((half_width * c) * (half_width * c) + (half_depth * s) * (half_depth * s));
}

void draw_boot_bands(const DrawTarget& target, std::span<const LegPoints> legs, std::uint32_t colour) {
  for (const LegPoints& leg : legs) {
    // The band reaches 3.6 to each side of the foot and keeps its full width at any yaw.
    draw_rect(target, leg.foot.x - 3.6f, 87.8f, 7.2f, 1.2f, colour, {0, 0, STROKE_NONE});
  }
}

}  // namespace zindle
