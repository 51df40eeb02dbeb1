/*
 * Draws one figure in two passes: draw first places 3D meshes in the renderer that begin_figure
 * prepares, and after resolve it paints flat details into the same target. The yaw from
 * begin_figure goes to every later step, so meshes, staff, chest details and face turn together.
 * The limb points are computed once per frame and used again later, the left hand as the staff's
 * grip and the legs for the boot bands. Only the twirl state is carried from frame to frame by
 * this code; the rest follows from pose and time.
 */
#include "figures/dedovureda.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "figures/face.h"

namespace zindle {
namespace {

constexpr double TAU = 2 * std::numbers::pi;
constexpr double DEGREES = std::numbers::pi / 180;

constexpr std::uint32_t CAPE_RED = rgb(0xc03128);
constexpr std::uint32_t GREY = rgb(0x8b96a5);
constexpr std::uint32_t BRONZE = rgb(0x9c6b1e);
constexpr std::uint32_t IVORY = rgb(0xe9edf2);
constexpr std::uint32_t GOLD = rgb(0xe8b23a);
constexpr std::uint32_t SKIRT_GOLD = rgb(0xf0b04a);
constexpr std::uint32_t TEAL = rgb(0x3fd6c0);
constexpr std::uint32_t PLUME_ORANGE = rgb(0xe0713a);
constexpr std::uint32_t STAFF_RED = rgb(0xb0341f);
constexpr std::uint32_t GEM_OUTLINE = rgb(0x3a2a18);
constexpr std::uint32_t STRIPE_BROWN = rgb(0x2a1c10);

// x = 50 and z = 0 lie on the axis used by turn_about_axis, so the body turns on the spot.
constexpr Vec3 BODY_CENTRE{50, 60.5f, 0};
constexpr int PLUME_PIECES = 14;

// The four weights add up to 1, so t = 0 gives p0, t = 1 gives p3, and p1 and p2 only pull the
// curve towards them.
Vec3 cubic_bezier(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float t) {
  const float u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

void draw_armour_scales(const DrawTarget& target, float c) {
  const StrokeStyle stroke{BRONZE, std::max(0.5f * target.figure_scale, 1.0f), STROKE_BUTT};
  // Every scale is the same half ellipse moved: its angles' sines and cosines are taken once.
  constexpr int ARC_PIECES = 22;
  std::array<float, ARC_PIECES + 1> cosines, sines;
  for (int i = 0; i <= ARC_PIECES; ++i) {
    // The angles run from 180 to 360 degrees, where the sine is zero or negative. Since y
    // subtracts it, each arc hangs downwards: the row at 51.5 has its ends at 51.7 and its lowest
    // point at 53.5.
    const float a = static_cast<float>((180 + 180.0 * i / ARC_PIECES) * DEGREES);
    cosines[i] = std::cos(a);
    sines[i] = std::sin(a);
  }
  std::array<canvas::Point, ARC_PIECES + 1> arc;
  for (const float y : {51.5f, 56.5f, 61.5f}) {
    for (const float x : {44.5f, 50.0f, 55.5f}) {
      // Columns close up towards x = 50 as the chest turns: with c = 0.5 the column at 44.5 moves
      // to 47.25, and the arc's width halves too.
      const float ax = 50 + (x - 50) * c;
      for (int i = 0; i <= ARC_PIECES; ++i) arc[i] = {ax + 2.6f * c * cosines[i], y + 0.2f - 1.8f * sines[i]};
      stroke_path(target, canvas::polyline_path(arc, false), stroke);
    }
  }
}

void draw_skirt_stripes(const DrawTarget& target, float c) {
  const StrokeStyle stroke{STRIPE_BROWN, 1.3f * target.figure_scale, STROKE_BUTT};
  for (const float x : {42.0f, 47.0f, 52.0f, 57.0f}) {
    const float px = 50 + (x - 50) * c;
    // The slant shrinks with c like the spacing. Facing front, the first stripe runs from (42, 67)
    // to (40.6, 72).
    stroke_line(target, px, 67, px - 1.4f * c, 72, stroke);
  }
}

}  // namespace

// Between the limits, and exactly on them, the previous state stands. Starting from false, arm
// angles of 40, 43, 38 and 33 give false, true, true and false.
bool next_twirling(bool twirling, double arm_left) {
  if (arm_left > 42) return true;
  if (arm_left < 34) return false;
  return twirling;
}

StaffPose dedovureda_staff(Vec3 grip, double arm_left, bool twirling, double time) {
  // Twirling, it turns once a second in front of the body; otherwise it leans with the arm
  // and sways a little.
  if (twirling) return {grip, std::fmod(360 * time, 360.0), 12};
  // The swing widens with the arm: 1.5 degrees each way when it hangs, 4.5 degrees at an arm angle
  // of 30, where the staff leans 44 degrees before the sway.
  const double sway = (1.5 + 0.1 * std::fabs(arm_left)) * std::sin(TAU * 0.9 * time - 0.8);
  return {grip, 20 + 0.8 * arm_left + sway, 0};
}

// Screen y grows downwards, so at angle 0 a positive u moves straight up from the grip, and at 90
// degrees it moves to the right. The yaw changes only the depth, because the grip passed in has
// already been turned.
Vec3 staff_point(const StaffPose& staff, float u, float yaw) {
  const float angle = static_cast<float>(staff.angle_degrees * DEGREES);
  return {staff.grip.x + u * std::sin(angle), staff.grip.y - u * std::cos(angle),
          staff.grip.z + 0.5f * u * std::sin(yaw) + staff.depth_offset};
}

// These shapes are painted flat over the finished picture, so nothing hides them when the body
// turns. The tests on c, which is 1 facing front and negative facing away, do that instead.
void draw_dedovureda_chest_details(const DrawTarget& target, float yaw, double shift_y) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  if (c > 0.3f) draw_armour_scales(target, c);
  if (c > 0.25f) {
    // q scales the whole gem and falls as shift_y grows: facing front it is 0.85 at shift_y 0 and
    // 0.65 at 5. The offsets 2q and 2.4q are half of the sizes 4q and 4.8q, which holds the middle
    // at (50 + 7s, 51) whatever q is.
    const float q = (0.85f - 0.04f * static_cast<float>(shift_y)) * c;
    draw_ellipse(target, 50 + 7 * s - 2 * q, 51 - 2.4f * q, 4 * q, 4.8f * q, TEAL,
                 {GEM_OUTLINE, std::max(0.6f * target.figure_scale, 1.0f), STROKE_BUTT});
  }
  if (c > 0.3f) draw_skirt_stripes(target, c);
}

// The skirt and cape meshes are built once here; draw only places them anew each frame.
Dedovureda::Dedovureda(bool spin)
    : KitFigure(uv_sphere(40, 28)),
      skirt_(tapered_tube(36, 0.92f, 1.15f, 0)),
      cape_(tapered_tube(32, 0.95f, 1.3f, std::numbers::pi_v<float>)),
      spin_(spin) {}

void Dedovureda::draw_plumes(float head_y, const Pose& pose, float yaw, double time) {
  const double head_sway = pose.head_sway;
  // The sway joins a slow swing, a pull against the head's sway, and a faster tremble that
  // vanishes when the head is still.
  const auto sway = static_cast<float>(1.5 * std::sin(TAU * 0.26 * time - 0.6) - 0.8 * head_sway +
                                       0.1 * std::fabs(head_sway) * std::sin(TAU * 0.9 * time - 1.2));
  for (const int side : {-1, 1}) {
    const auto k = static_cast<float>(side);
    const Vec3 p0{50 + 3 * k, head_y - 14.5f, 0};
    const Vec3 p1{50 + 5 * k, head_y - 30.5f, 0};
    const Vec3 p2{50 + 22 * k, head_y - 29.5f, 0};
    // Only the tip carries the sway, so the root stays fixed to the head. The side factor mirrors
    // it: a sway of 2 puts the tips at x = 22 and 78, both further out.
    const Vec3 p3{50 + k * (26 + sway), head_y - 17.5f, 0};
    // The curve is laid out flat and then turned with the figure.
    const auto point = [&](int i) {
      const Vec3 flat = cubic_bezier(p0, p1, p2, p3, static_cast<float>(i) / PLUME_PIECES);
      const AxisPoint turned = turn_about_axis(flat.x, 0, yaw);
      return Vec3{turned.x, flat.y, turned.z};
    };
    // Each piece starts where the last one ended, so the plume has no gaps, and after the loop
    // from holds the tip for the two blobs.
    Vec3 from = point(0);
    for (int i = 1; i <= PLUME_PIECES; ++i) {
      const Vec3 to = point(i);
      draw_segment(kit_, from, to, 1.1f, PLUME_ORANGE);
      from = to;
    }
    draw_blob(kit_, from, {3.0f, 3.4f, 3.0f}, yaw, GOLD, METAL, LIT);
    // The shift in z is added after the turn, so the teal bead comes towards the viewer at any
    // yaw. Without it the smaller bead would lie inside the gold one.
    draw_blob(kit_, {from.x, from.y, from.z + 1.6f}, {1.7f, 2.0f, 1.7f}, yaw, TEAL, DEFAULT_MATERIAL, UNLIT);
  }
}

void Dedovureda::draw(DrawTarget& target, Mood mood, const Pose& pose, double time) {
  const float yaw = begin_figure(kit_, target, spin_, pose, time);
  MeshRenderer& renderer = kit_.renderer;
  // All head parts take their height from head_y, so the bob moves them as one.
  const auto head_y = static_cast<float>(31 + pose.head_bob);

  // The cape swings slowly about the viewing axis.
  const auto cape_angle = static_cast<float>(0.045 * std::sin(TAU * 0.32 * time) - 0.012 * pose.shift_y);
  const AxisPoint cape_top = turn_about_axis(50, -4, yaw);
  // The rightmost transform acts first: the mesh is scaled, swung, turned by yaw and then moved.
  // Moving it earlier would make the swing and the turn carry it away from its place behind the
  // body.
  const Transform3 cape =
      compose(compose(compose(translation(cape_top.x, 46, cape_top.z), rotation_y(yaw)), rotation_z(cape_angle)),
              scaling(12.2f, 42, 12.5f));
  draw_mesh(renderer, cape_, cape, CAPE_RED, CLOTH, LIT, DOUBLE_SIDED, 0);

  const std::array<LegPoints, 2> legs{leg_points(-1, pose.stance, yaw), leg_points(1, pose.stance, yaw)};
  for (const LegPoints& leg : legs) {
    draw_segment(kit_, leg.hip, leg.foot, 3.2f, GREY);
    draw_blob(kit_, {leg.foot.x, 89.6f, leg.foot.z}, {4.4f, 2.6f, 3.4f}, yaw, BRONZE, METAL, LIT);
  }
  const std::array<ArmPoints, 2> arms{arm_points(-1, pose.arm_left, yaw), arm_points(1, pose.arm_right, yaw)};
  for (const ArmPoints& arm : arms) {
    draw_blob(kit_, arm.shoulder, {3.5f, 3.5f, 3.5f}, yaw, IVORY, DEFAULT_MATERIAL, LIT);
    draw_segment(kit_, arm.shoulder, arm.elbow, 2.8f, IVORY);
    draw_segment(kit_, arm.elbow, arm.hand, 2.8f, IVORY);
    draw_blob(kit_, arm.elbow, {2.8f, 2.8f, 2.8f}, yaw, GOLD, METAL, LIT);
    draw_blob(kit_, arm.hand, {3.0f, 3.0f, 3.0f}, yaw, GREY, DEFAULT_MATERIAL, LIT);
  }
  draw_mesh(renderer, kit_.rounded_box, turned_placement(BODY_CENTRE, yaw, {12.8f, 15.5f, 10.2f}), GOLD, METAL, LIT,
            ONE_SIDED, 0);
  draw_mesh(renderer, skirt_, turned_placement({50, 64.5f, 0}, yaw, {12.5f, 9.5f, 10.5f}), SKIRT_GOLD, METAL, LIT,
            DOUBLE_SIDED, 0);
  const AxisPoint knot = turn_about_axis(50, 9.5f, yaw);
  draw_blob(kit_, {knot.x, 68, knot.z}, {2.8f, 2.0f, 2.0f}, yaw, CAPE_RED, CLOTH, LIT);
  // The upper end follows the head while the lower end stays at 47.5, so the neck stretches or
  // shortens with the bob.
  draw_segment(kit_, {50, head_y + 7, 0}, {50, 47.5f, 0}, 5.2f, GOLD, METAL);
  draw_mesh_default(renderer, kit_.smooth_shape, turned_placement({50, head_y, 0}, yaw, {15.5f, 15.5f, 15.5f}), IVORY,
                    ONE_SIDED, 0);
  for (const int k : {-1, 1}) {
    const AxisPoint ear = turn_about_axis(50 + 15.0f * static_cast<float>(k), 0, yaw);
    draw_blob(kit_, {ear.x, head_y - 1, ear.z}, {2.2f, 6.0f, 3.0f}, yaw, GOLD, METAL, LIT);
  }
  // The circlet is a plain ring round the vertical axis: turning it would change nothing.
  draw_mesh(renderer, kit_.tube, compose(translation(50, head_y - 13.5f, 0), scaling(12.8f, 4.5f, 12.8f)), GOLD, METAL,
            LIT, ONE_SIDED, 0);
  const AxisPoint jewel = turn_about_axis(50, 11.8f, yaw);
  draw_blob(kit_, {jewel.x, head_y - 10, jewel.z}, {2.0f, 2.6f, 2.0f}, yaw, TEAL, DEFAULT_MATERIAL, UNLIT);
  // Both parts of the knob add the same bob, which keeps the teal bead 2.4 above the gold one.
  const auto bob = static_cast<float>(0.5 * std::sin(TAU * 0.22 * time - 0.4) - 0.15 * pose.shift_y);
  const AxisPoint knob = turn_about_axis(50, 10.5f, yaw);
  draw_blob(kit_, {knob.x, head_y - 17.7f + bob, knob.z}, {2.6f, 2.8f, 2.6f}, yaw, GOLD, METAL, LIT);
  draw_blob(kit_, {knob.x, head_y - 20.1f + bob, knob.z}, {1.1f, 1.1f, 1.1f}, yaw, TEAL, DEFAULT_MATERIAL, UNLIT);
  draw_plumes(head_y, pose, yaw, time);

  // The state is updated before the staff is posed, so the frame in which the arm passes 42
  // degrees already twirls. Calling this once per draw keeps the state in step with the pose.
  twirling_ = next_twirling(twirling_, pose.arm_left);
  const StaffPose staff = dedovureda_staff(arms[0].hand, pose.arm_left, twirling_, time);
  draw_segment(kit_, staff_point(staff, -16, yaw), staff_point(staff, 18, yaw), 1.3f, STAFF_RED);
  // The gold ends overlap the shaft by 3 units, from -16 to -13 here and from 15 to 18 at the top,
  // so no gap shows.
  draw_segment(kit_, staff_point(staff, -19.5f, yaw), staff_point(staff, -13, yaw), 2.2f, GOLD, METAL);
  draw_segment(kit_, staff_point(staff, 15, yaw), staff_point(staff, 21.5f, yaw), 2.2f, GOLD, METAL);
  // The meshes reach the pixmap here. The flat details below must follow, since they are meant to
  // lie over the figure.
  resolve(renderer, target.pixmap);

  draw_dedovureda_chest_details(target, yaw, pose.shift_y);
  draw_boot_bands(target, legs, GOLD);
  draw_face(target, mood, head_y, time, static_cast<float>(pose.head_sway), yaw, DEDOVUREDA_FACE);
}

}  // namespace zindle
