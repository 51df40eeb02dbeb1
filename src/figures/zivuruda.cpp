/*
 * Draws an armoured figure from meshes, resolves them into the target's pixmap, and then paints
 * the glows, trims and face over the result. Small functions turn the pose, yaw and time into fin
 * positions and light sizes without drawing, and the drawing code uses what they return. The class
 * itself holds only its meshes and the spin flag, so the movement here comes from the arguments of
 * each call. Chest details depend on the cosine of the yaw, which both narrows them and decides
 * when they disappear.
 */
#include "figures/zivuruda.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "figures/face.h"

namespace zindle {
namespace {

constexpr double TAU = 2 * std::numbers::pi;
constexpr float HALF_PI = std::numbers::pi_v<float> / 2;

constexpr std::uint32_t RED = rgb(0xd8382c);
constexpr std::uint32_t GOLD = rgb(0xf0b43c);
constexpr std::uint32_t DARK_RED = rgb(0x8a1c16);
constexpr std::uint32_t CHARCOAL = rgb(0x202024);
constexpr std::uint32_t CYAN = rgb(0x7de3ff);
constexpr std::uint32_t CHEST_LIGHT_ERROR = rgb(0xff4d6a);
constexpr std::uint32_t PALE_CYAN = rgb(0x9df0ff);
constexpr std::uint32_t JET_CORE = rgb(0xc9f4ff);
constexpr std::uint32_t DISC_OUTLINE = rgb(0x4a1410);
constexpr std::uint32_t WHITE = rgb(0xffffff);

constexpr Vec3 BODY_CENTRE{50, 60.5f, 0};
// The body's own exponents, so that the bands lie on it.
constexpr float BODY_E1 = 0.62f;
constexpr float BODY_E2 = 0.7f;

// The outline mirrors left to right, so a point changed on one side needs its twin changed too. At
// the front the top edge dips to phi 1.22, while it reaches up to 0.76 at 0.62 either side, which
// leaves a notch in the brow.
std::vector<SurfaceAngle> faceplate_outline() {
  // theta as an offset from the front, phi from the top pole.
  constexpr std::array<SurfaceAngle, 16> OUTLINE{{{0, 1.22f},
                                                  {-0.16f, 1.2f},
                                                  {-0.2f, 0.8f},
                                                  {-0.62f, 0.76f},
                                                  {-0.95f, 0.88f},
                                                  {-0.98f, 1.55f},
                                                  {-0.52f, 2.02f},
                                                  {-0.22f, 2.14f},
                                                  {0, 2.16f},
                                                  {0.22f, 2.14f},
                                                  {0.52f, 2.02f},
                                                  {0.98f, 1.55f},
                                                  {0.95f, 0.88f},
                                                  {0.62f, 0.76f},
                                                  {0.2f, 0.8f},
                                                  {0.16f, 1.2f}}};
  std::vector<SurfaceAngle> outline;
  // Adding HALF_PI moves the offsets to where the surface angles face front: -0.95 becomes about
  // 0.62.
  for (const SurfaceAngle& point : OUTLINE) outline.push_back({HALF_PI + point.theta, point.phi});
  return outline;
}

// Both ellipses are centred on light.x and narrowed by c. Their tops are set for a centre at y =
// 55, as 51.4 + 3.6 and 52.8 + 2.2, so the height in zivuruda_chest_light can't change without
// these.
void draw_chest_disc(const DrawTarget& target, const ChestLight& light, float c) {
  glow(target, light.x, light.y, light.radius, light.colour, light.alpha);
  draw_ellipse(target, light.x - 3.6f * c, 51.4f, 7.2f * c, 7.2f, WHITE,
               {DISC_OUTLINE, std::max(0.7f * target.figure_scale, 1.0f), STROKE_BUTT});
  draw_ellipse(target, light.x - 2.2f * c, 52.8f, 4.4f * c, 4.4f, light.colour, {0, 0, STROKE_NONE});
}

// The lines are placed from the axis at 50, not from the light, with a gap of 5 * c for the disc.
// At c = 0.5 they cover 45.25 to 48.75 and 51.25 to 54.75.
void draw_chest_lines(const DrawTarget& target, float c) {
  const StrokeStyle stroke{GOLD, 1.4f * target.figure_scale, STROKE_ROUND};
  stroke_line(target, 50 - 9.5f * c, 52.5f, 50 - 2.5f * c, 51, stroke);
  stroke_line(target, 50 + 2.5f * c, 51, 50 + 9.5f * c, 52.5f, stroke);
}

// Unlike the chest light this has no facing test, so the palms are painted at every yaw.
void draw_palm(const DrawTarget& target, Vec3 hand, double angle_degrees) {
  const PalmLight palm = zivuruda_palm(angle_degrees);
  glow(target, hand.x, hand.y, palm.glow_radius, PALE_CYAN, palm.glow_alpha);
  const float r = palm.core_radius;
  draw_ellipse(target, hand.x - r, hand.y - r, 2 * r, 2 * r, WHITE,
               {CYAN, std::max(palm.outline_width * target.figure_scale, 1.0f), STROKE_BUTT});
}

}  // namespace

// Three movements add up in h: the body's tilt, a flap that repeats every 2 s, and the jump. A
// shift_y of -7 alone gives h = 3.5, which lifts the fins from 49.5 to 48.1 and spreads them from
// 10.5 to 12.25.
FinPlacement zivuruda_fins(const Pose& pose, double time) {
  const float h = 0.6f * static_cast<float>(pose.tilt) + 0.8f * static_cast<float>(std::sin(TAU * 0.5 * time - 0.8)) -
                  0.5f * static_cast<float>(pose.shift_y);
  return {49.5f - 0.4f * h, 10.5f + 0.5f * h};
}

// A level of 0 gives a glow radius of 4.42 and alpha 80; a level of 1 gives 7.82 and 230. The
// clamp comes before the cast because a float outside the range of uint8_t can't be converted
// reliably.
PalmLight zivuruda_palm(double angle_degrees) {
  const float q = arm_light_level(angle_degrees);
  return {1.7f * (2.6f + 2 * q), static_cast<std::uint8_t>(std::clamp(80 + 150 * q, 0.0f, 255.0f)), 1.5f + 0.7f * q,
          0.6f + 0.5f * q};
}

std::optional<ChestLight> zivuruda_chest_light(Mood mood, float yaw, double shift_y, double time) {
  const float c = std::cos(yaw);
  // Past about 78 degrees from the front there is no light, so draw_chest_disc is called only with
  // c above 0.2 and its widths stay positive.
  if (!(c > 0.2f)) return std::nullopt;
  const bool error = mood == Mood::Error;
  const float pulse = light_pulse(error ? 3.0 : 1.3, time);
  // The jump swells the glow: shift_y = -7 gives 8 * 1.21 = 9.68 before the pulse. Below c = 0.3
  // the radius stops shrinking and only the alpha goes on falling.
  const float radius = 8 * (1 - 0.03f * static_cast<float>(shift_y)) * pulse * std::max(c, 0.3f);
  return ChestLight{front_light_x(yaw, 12.5f, 10), 55, radius, error ? CHEST_LIGHT_ERROR : CYAN,
                    static_cast<std::uint8_t>(std::clamp(170 * c, 0.0f, 255.0f))};
}

void draw_boot_jets(const DrawTarget& target, const Pose& pose, float yaw, double time) {
  // The happy hop peaks at -7 * f, with f settling towards 0.38, so even late hops reach about
  // -2.66 and fire the jets for a moment.
  if (!(pose.shift_y < -2.5)) return;
  for (const int side : {-1, 1}) {
    // The foot's x before turning also sets the flicker's phase. Using the turned x there would
    // make the flicker change with the spin.
    const float x = foot_x(side, pose.stance);
    const float turned = turn_about_axis(x, 0, yaw).x;
    // Each jet flickers on its own phase.
    const auto g = static_cast<float>(3 + 1.5 * std::sin(x + TAU * 2.2 * time));
    // With g between 1.5 and 4.5, the glow's radius runs from 3.3 to 9.9 and the core's from 1.05
    // to 3.15.
    glow(target, turned, 92, 2.2f * g, PALE_CYAN, 200);
    fill_circle(target, turned, 92, 0.7f * g, JET_CORE);
  }
}

// The head shape and the faceplate share the exponents 0.72 and 0.62, so the plate follows the
// head's curve; change them together. Left fins are the right ones with x negated, which reverses
// their winding. For the hip shell, 2.2 + 0.9415927 is PI, so its six steps end at the bottom
// pole.
Zivuruda::Zivuruda(bool spin)
    : KitFigure(superellipsoid(40, 28, 0.72f, 0.62f)),
      faceplate_(surface_patch(0.72f, 0.62f, faceplate_outline(), 1.52f, 5)),
      fin_small_right_(single_triangle({-3.5f, 3.2f, 0}, {-1.9f, -3.8f, 0}, {6.8f, -4.9f, 0})),
      fin_small_left_(single_triangle({3.5f, 3.2f, 0}, {1.9f, -3.8f, 0}, {-6.8f, -4.9f, 0})),
      fin_large_right_(single_triangle({-4.3f, 3.9f, 0}, {-2.4f, -4.2f, 0}, {8.1f, -5.5f, 0})),
      fin_large_left_(single_triangle({4.3f, 3.9f, 0}, {2.4f, -4.2f, 0}, {-8.1f, -5.5f, 0})),
      hip_shell_(surface_band(BODY_E1, BODY_E2, 2.2f, 0.9415927f / 6, 6)),
      belt_band_(surface_band(BODY_E1, BODY_E2, 2.1f, 0.22f / 3, 3)),
      mid_ring_(surface_band(BODY_E1, BODY_E2, 1.58f, 0.01f, 2)),
      lower_ring_(surface_band(BODY_E1, BODY_E2, 1.9f, 0.04f, 2)),
      spin_(spin) {}

void Zivuruda::draw_fins(const Pose& pose, float yaw, double time) {
  const FinPlacement fins = zivuruda_fins(pose, time);
  for (const int side : {-1, 1}) {
    const auto k = static_cast<float>(side);
    // The sign of k mirrors the lean, about 20 degrees on each side.
    const Transform3 tilt = rotation_z(-0.35f * k);
    // The roots sit 2.5 behind the axis before the turn, so they swing round with the back.
    const AxisPoint root = turn_about_axis(50 + fins.spread * k, -2.5f, yaw);
    // Each fin leans about its own root, then turns with the figure, then moves into place. The
    // 0.5 comes off after the turn, so the gold fin stays the same depth behind the red one at
    // every yaw.
    const Transform3 large = compose(compose(translation(root.x, fins.y, root.z - 0.5f), rotation_y(yaw)), tilt);
    const Transform3 small = compose(compose(translation(root.x, fins.y, root.z), rotation_y(yaw)), tilt);
    // Both faces are drawn because the mirrored triangles wind the opposite way and the flat fins
    // show their backs as the figure turns.
    draw_mesh(kit_.renderer, side > 0 ? fin_large_right_ : fin_large_left_, large, GOLD, METAL, LIT, DOUBLE_SIDED, 0);
    draw_mesh_default(kit_.renderer, side > 0 ? fin_small_right_ : fin_small_left_, small, RED, DOUBLE_SIDED, 0.3f);
  }
}

void Zivuruda::draw_body(float yaw) {
  MeshRenderer& renderer = kit_.renderer;
  draw_mesh_default(renderer, kit_.rounded_box, turned_placement(BODY_CENTRE, yaw, {12.8f, 15.5f, 10.2f}), RED,
                    ONE_SIDED, 0);
  // Belt and trims sit slightly outside the shell and are biased forward so they win on it.
  draw_mesh(renderer, belt_band_, turned_placement(BODY_CENTRE, yaw, {13.5f, 16.35f, 10.75f}), GOLD, METAL, LIT,
            ONE_SIDED, 0.5f);
  const Transform3 trim = turned_placement(BODY_CENTRE, yaw, {13.3f, 16.1f, 10.6f});
  draw_mesh_default(renderer, hip_shell_, trim, DARK_RED, ONE_SIDED, 0.8f);
  draw_mesh_default(renderer, mid_ring_, trim, CHARCOAL, ONE_SIDED, 0.5f);
  draw_mesh(renderer, lower_ring_, trim, GOLD, METAL, LIT, ONE_SIDED, 0.5f);
}

// The yaw from begin_figure is needed by all the placements, so it comes first. Meshes may be
// submitted only up to resolve; the painted parts follow it.
void Zivuruda::draw(DrawTarget& target, Mood mood, const Pose& pose, double time) {
  const float yaw = begin_figure(kit_, target, spin_, pose, time);
  MeshRenderer& renderer = kit_.renderer;
  // The head, faceplate, neck and face all take this one height, so the bob moves them together.
  const auto head_y = static_cast<float>(31 + pose.head_bob);
  const float c = std::cos(yaw);

  draw_fins(pose, yaw, time);
  // Kept in an array because the boot bands need the same legs again after resolve.
  const std::array<LegPoints, 2> legs{leg_points(-1, pose.stance, yaw), leg_points(1, pose.stance, yaw)};
  for (const LegPoints& leg : legs) {
    draw_segment(kit_, leg.hip, leg.foot, 3.3f, DARK_RED);
    // The kneecap's 2.2 offset in z is added to a leg that is already turned, so it doesn't rotate
    // with the figure.
    const Vec3 knee{(leg.hip.x + leg.foot.x) / 2, 78, (leg.hip.z + leg.foot.z) / 2 + 2.2f};
    draw_blob(kit_, knee, {2.9f, 5.0f, 1.6f}, yaw, GOLD, METAL, LIT);
    draw_blob(kit_, {leg.foot.x, 89.6f, leg.foot.z}, {4.8f, 2.8f, 3.7f}, yaw, RED, DEFAULT_MATERIAL, LIT);
  }
  const std::array<ArmPoints, 2> arms{arm_points(-1, pose.arm_left, yaw), arm_points(1, pose.arm_right, yaw)};
  for (const ArmPoints& arm : arms) {
    draw_segment(kit_, arm.shoulder, arm.elbow, 2.9f, RED);
    draw_blob(kit_, arm.elbow, {2.9f, 2.9f, 2.9f}, yaw, GOLD, METAL, LIT);
    draw_segment(kit_, arm.elbow, arm.hand, 2.9f, GOLD, METAL);
    draw_blob(kit_, arm.hand, {3.1f, 3.1f, 3.1f}, yaw, RED, DEFAULT_MATERIAL, LIT);
  }
  draw_body(yaw);
  draw_segment(kit_, {50, head_y + 7, 0}, {50, 47.5f, 0}, 5.2f, RED);
  const Vec3 head{50, head_y, 0};
  draw_mesh_default(renderer, kit_.smooth_shape, turned_placement(head, yaw, {15.3f, 16, 14.2f}), RED, ONE_SIDED, 0);
  // Each half-size is 0.5 or 0.6 larger than the head's, and the bias brings the plate further
  // forward, so the red shell doesn't show through.
  draw_mesh(renderer, faceplate_, turned_placement(head, yaw, {15.9f, 16.6f, 14.7f}), GOLD, METAL, LIT, ONE_SIDED,
            0.8f);
  resolve(renderer, target.pixmap);

  // The disc goes before the lines, and the lines vanish earlier in a turn, at about 73 degrees
  // instead of 78.
  if (const auto light = zivuruda_chest_light(mood, yaw, pose.shift_y, time)) draw_chest_disc(target, *light, c);
  if (c > 0.3f) draw_chest_lines(target, c);
  // Index 0 was built from arm_left and index 1 from arm_right; each palm's brightness must use
  // the angle that placed its hand.
  draw_palm(target, arms[0].hand, pose.arm_left);
  draw_palm(target, arms[1].hand, pose.arm_right);
  draw_boot_jets(target, pose, yaw, time);
  draw_boot_bands(target, legs, GOLD);
  // Painted last, so no glow covers the face.
  draw_visor_face(target, mood, head_y, time, yaw);
}

}  // namespace zindle
