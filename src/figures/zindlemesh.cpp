/*
 * Draws a robot in two passes: shaded meshes go through the kit's renderer and are resolved into
 * the target's pixmap, then lights, outlines and the face are painted flat on top. Joint positions
 * are worked out once per frame from the pose, the yaw and the time, and both passes read them, so
 * the lights stay on the limbs. The fixed meshes are built in the constructor and only placed
 * while drawing. Coordinates put the turning axis at x = 50, with y growing downwards.
 */
#include "figures/zindlemesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "figures/face.h"

namespace zindle {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

constexpr std::uint32_t COBALT = rgb(0x2a5f9e);
constexpr std::uint32_t NAVY = rgb(0x16345a);
constexpr std::uint32_t STEEL = rgb(0x6889a3);
constexpr std::uint32_t PLATE = rgb(0x182d41);
constexpr std::uint32_t BELT = rgb(0x0d2340);
constexpr std::uint32_t VISOR_GLASS = rgb(0x07111e);
constexpr std::uint32_t ANTENNA_TIP = rgb(0x9ff7ff);
constexpr std::uint32_t LIGHT = rgb(0x5ff2ff);
constexpr std::uint32_t CHEST_LIGHT = rgb(0x63f6ff);
constexpr std::uint32_t CHEST_LIGHT_ERROR = rgb(0xff9d5c);

constexpr Vec3 BODY_CENTRE{50, 60.5f, 0};

// Corners are angles on the body's surface, not points in space. The first, at -90 degrees, is the
// top one: theta PI / 2 faces front and phi is 1.54 - 0.27 = 1.27.
std::vector<SurfaceAngle> hexagon_outline() {
  std::vector<SurfaceAngle> outline;
  for (int k = 0; k < 6; ++k) {
    const float a = static_cast<float>(60 * k - 90) * PI / 180;
    outline.push_back({PI / 2 + 0.34f * std::cos(a), 1.54f + 0.27f * std::sin(a)});
  }
  return outline;
}

}  // namespace

// Pure calculation without drawing. Index 0 is side -1 and index 1 is side 1 for both arms and
// legs; draw relies on that order to pair each arm with its angle.
ZindleMeshRig zindlemesh_rig(const Pose& pose, float yaw, double time) {
  ZindleMeshRig rig;
  rig.legs[0] = leg_points(-1, pose.stance, yaw);
  rig.legs[1] = leg_points(1, pose.stance, yaw);
  rig.arms[0] = arm_points(-1, pose.arm_left, yaw);
  rig.arms[1] = arm_points(1, pose.arm_right, yaw);
  rig.head_y = static_cast<float>(29 + pose.head_bob);
  rig.antenna_base = {50 + 1.5f * std::sin(yaw), rig.head_y - 13.5f, 0};
  const double sway = pose.head_sway;
  // The antenna swings more the further the head sways: a sway of 0 gives an amplitude of 0.6, a
  // sway of 12 gives 2.04. The tip also leans against the sway by half of it.
  const double wobble = (0.6 + 0.12 * std::fabs(sway)) * std::sin(2 * std::numbers::pi * 0.9 * time - 0.7);
  rig.antenna_tip = {rig.antenna_base.x + static_cast<float>(-0.5 * sway + wobble), rig.head_y - 15.5f - 3.4f, 0};
  return rig;
}

std::optional<ChestLight> zindlemesh_chest_light(Mood mood, float yaw, double shift_y, double time) {
  const float c = std::cos(yaw);
  // The cutoff is about 78 degrees from the front. Written as a negated test, it also returns
  // nothing for a NaN yaw.
  if (!(c > 0.2f)) return std::nullopt;
  const bool error = mood == Mood::Error;
  const float pulse = light_pulse(error ? 3.0 : 1.2, time);
  // Rising enlarges the light: shift_y = -7 gives 7 * 1.21 = 8.47 before the pulse. The 0.3 floor
  // stops the radius shrinking further near the cutoff, while the alpha keeps falling with c.
  const float radius = 7 * (1 - 0.03f * static_cast<float>(shift_y)) * pulse * std::max(c, 0.3f);
  return ChestLight{front_light_x(yaw, 12.8f, 10.2f), 60, radius, error ? CHEST_LIGHT_ERROR : CHEST_LIGHT,
                    static_cast<std::uint8_t>(std::clamp(150 * c, 0.0f, 255.0f))};
}

// The inner visor patch is smaller than the outer one in both directions, which leaves a metal rim
// around the glass.
ZindleMesh::ZindleMesh(bool spin)
    : KitFigure(uv_sphere(40, 28)),
      visor_outer_(squircle_patch(0.82f, 0.325f)),
      visor_inner_(squircle_patch(0.755f, 0.268f)),
      chest_plate_(surface_patch(0.62f, 0.7f, hexagon_outline(), 1.54f, 4)),
      belt_(surface_band(0.62f, 0.7f, 1.94f, 0.0175f, 2)),
      spin_(spin) {}

// The yaw from begin_figure feeds every later step, so it comes first; meshes must all be
// submitted before resolve.
void ZindleMesh::draw(DrawTarget& target, Mood mood, const Pose& pose, double time) {
  const float yaw = begin_figure(kit_, target, spin_, pose, time);
  MeshRenderer& renderer = kit_.renderer;
  const ZindleMeshRig rig = zindlemesh_rig(pose, yaw, time);
  const float head_y = rig.head_y;

  for (const LegPoints& leg : rig.legs) {
    draw_segment(kit_, leg.hip, leg.foot, 3.2f, COBALT);
    draw_blob(kit_, {leg.foot.x, 89.6f, leg.foot.z}, {4.4f, 2.5f, 3.4f}, yaw, NAVY, MATTE, LIT);
  }
  for (const ArmPoints& arm : rig.arms) {
    draw_blob(kit_, arm.shoulder, {3.5f, 3.5f, 3.5f}, yaw, COBALT, DEFAULT_MATERIAL, LIT);
    draw_segment(kit_, arm.shoulder, arm.elbow, 2.8f, COBALT);
    draw_segment(kit_, arm.elbow, arm.hand, 2.8f, COBALT);
    draw_blob(kit_, arm.elbow, {2.8f, 2.8f, 2.8f}, yaw, NAVY, MATTE, LIT);
    draw_blob(kit_, arm.hand, {3.0f, 3.0f, 3.0f}, yaw, NAVY, MATTE, LIT);
  }
  draw_mesh_default(renderer, kit_.rounded_box, turned_placement(BODY_CENTRE, yaw, {12.8f, 15.5f, 10.2f}), COBALT,
                    ONE_SIDED, 0);
  // Slightly larger than the body, and biased forward, so the trim wins against the shell.
  const Transform3 trim = turned_placement(BODY_CENTRE, yaw, {13.02f, 15.72f, 10.36f});
  draw_mesh(renderer, chest_plate_, trim, PLATE, METAL, LIT, ONE_SIDED, 0.18f);
  draw_mesh(renderer, belt_, trim, BELT, MATTE, LIT, ONE_SIDED, 0.12f);
  // The lower end is fixed and the upper follows the head, so the neck takes up the bob: 11.5 long
  // at rest, 8 when the head drops by 3.5.
  draw_segment(kit_, {50, head_y + 7, 0}, {50, 47.5f, 0}, 5.2f, STEEL, METAL);
  const Vec3 head{50, head_y, 0};
  draw_mesh_default(renderer, kit_.smooth_shape, turned_placement(head, yaw, {15.5f, 15.5f, 15.5f}), COBALT, ONE_SIDED,
                    0);
  // Radii of 15.5, 15.64 and 15.76, with rising biases, layer the glass over the rim and the rim
  // over the head.
  draw_mesh(renderer, visor_outer_, turned_placement(head, yaw, {15.64f, 15.64f, 15.64f}), PLATE, METAL, LIT, ONE_SIDED,
            0.1f);
  draw_mesh(renderer, visor_inner_, turned_placement(head, yaw, {15.76f, 15.76f, 15.76f}), VISOR_GLASS, GLOSS, LIT,
            ONE_SIDED, 0.16f);
  for (const int k : {-1, 1}) {
    const AxisPoint ear = turn_about_axis(50 + 15.0f * static_cast<float>(k), 0, yaw);
    draw_blob(kit_, {ear.x, head_y, ear.z}, {2.2f, 5.0f, 3.0f}, yaw, NAVY, MATTE, LIT);
  }
  draw_segment(kit_, rig.antenna_tip, rig.antenna_base, 0.8f, STEEL, METAL);
  draw_blob(kit_, rig.antenna_tip, {1.6f, 1.6f, 1.6f}, yaw, ANTENNA_TIP, DEFAULT_MATERIAL, UNLIT);
  // What follows is painted straight onto the target, so call order, not mesh depth, decides what
  // lies on top.
  resolve(renderer, target.pixmap);

  if (const auto light = zindlemesh_chest_light(mood, yaw, pose.shift_y, time)) {
    glow(target, light->x, light->y, light->radius, light->colour, light->alpha);
    const float c = std::cos(yaw);
    // Uses the corner angles of the chest plate's outline, with x narrowed by c so that the
    // hexagon foreshortens as the body turns.
    std::array<canvas::Point, 6> hexagon;
    for (int k = 0; k < 6; ++k) {
      const float a = static_cast<float>(60 * k - 90) * PI / 180;
      hexagon[k] = {light->x + 3.2f * c * std::cos(a), light->y + 3.2f * std::sin(a)};
    }
    // The outline stays at least 1 wide, so it doesn't fade out at small scales: a figure_scale of
    // 1 would give only 0.6.
    draw_polygon(target, hexagon, light->colour, {BELT, std::max(0.6f * target.figure_scale, 1.0f), STROKE_BUTT});
  }
  for (const LegPoints& leg : rig.legs) {
    glow(target, (leg.hip.x + leg.foot.x) / 2, 80, 3.6f, LIGHT, 120);
    draw_rect(target, leg.foot.x - 3.4f, 91.2f, 6.8f, 1.0f, LIGHT, {0, 0, STROKE_NONE});
  }
  const double angles[2] = {pose.arm_left, pose.arm_right};
  for (int i = 0; i < 2; ++i) {
    // Brightest when the arm is raised sideways.
    const float q = arm_light_level(angles[i]);
    glow(target, rig.arms[i].elbow.x, rig.arms[i].elbow.y, 2.6f + 1.6f * q, LIGHT,
         static_cast<std::uint8_t>(std::clamp(90 + 110 * q, 0.0f, 255.0f)));
  }
  // A triangle wave between 1 and 0 that repeats every 4/3 s; the tip's glow radius runs between 4
  // and 2.8.
  const float blink = static_cast<float>(std::fabs(std::fmod(1.5 * time, 2.0) - 1.0));
  glow(target, rig.antenna_tip.x, rig.antenna_tip.y, 4 * (0.7f + 0.3f * blink), LIGHT, 170);
  draw_face(target, mood, head_y, time, static_cast<float>(pose.head_sway), yaw, ZINDLEMESH_FACE);
}

}  // namespace zindle
