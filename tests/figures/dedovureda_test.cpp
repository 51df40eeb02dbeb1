// dedovureda: the staff's twirl latch, its rest angle and grip, the chest details that hide
// from behind, the boot bands that do not, and the circlet that does not turn.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "figures/dedovureda.h"
#include "figures/pose.h"

namespace zindle {
namespace {

constexpr double PI = std::numbers::pi;
// With the steady turn on, the figure faces away from the viewer at this time.
constexpr double TIME_FACING_AWAY = 0.5 / 0.22;

bool any_pixel_drawn(const canvas::Pixmap& pixmap) {
  for (std::size_t i = 3; i < pixmap.pixels.size(); i += 4) {
    if (pixmap.pixels[i] != 0) return true;
  }
  return false;
}

void draw_frame(Dedovureda& figure, canvas::Pixmap& frame, float scale, const Pose& pose, double time) {
  DrawTarget target{frame, figure_transform(scale, figure.x_offset(), pose), FIGURE_SCALE};
  figure.draw(target, Mood::Idle, pose, time);
}

const DrawCall* find_draw(Dedovureda& figure, std::uint32_t colour) {
  for (const DrawCall& call : figure.kit().renderer.draws) {
    if (call.colour == colour) return &call;
  }
  return nullptr;
}

TEST(Dedovureda, CreatedByItsExactName) {
  const auto skin = create_skin("dedovureda", false);
  ASSERT_NE(dynamic_cast<Dedovureda*>(skin.get()), nullptr);
  EXPECT_EQ(skin->x_offset(), 11.0f);
}

TEST(DedovuredaStaff, TwirlStartsAbove42AndContinuesDownTo34) {
  Dedovureda figure(false);
  EXPECT_FALSE(figure.twirling());
  canvas::Pixmap frame = *canvas::create_pixmap(17, 20);
  const struct {
    double arm_left;
    bool twirling;
  } steps[] = {
      {0, false}, {30, false},   {42, false}, {42.5, true}, {45, true}, {38, true},
      {34, true}, {33.9, false}, {40, false}, {42, false},  {60, true}, {-8, false},
  };
  for (const auto& step : steps) {
    Pose pose;
    pose.arm_left = step.arm_left;
    draw_frame(figure, frame, 0.1f, pose, 0.5);
    EXPECT_EQ(figure.twirling(), step.twirling) << "arm_left " << step.arm_left;
  }
}

TEST(DedovuredaStaff, AtRestLeansTwentyDegreesFromTheLeftHand) {
  const Vec3 hand = arm_points(-1, 0, 0).hand;
  EXPECT_FLOAT_EQ(hand.x, 32.5f);
  EXPECT_FLOAT_EQ(hand.y, 62);
  for (const double time : {0.0, 0.3, 0.7, 1.1, 2.5}) {
    const StaffPose staff = dedovureda_staff(hand, 0, false, time);
    EXPECT_NEAR(staff.angle_degrees, 20, 1.5) << time;
    EXPECT_EQ(staff.depth_offset, 0);
  }
  // Where the sway passes zero the staff leans exactly 20 degrees: its top to the right.
  const StaffPose still = dedovureda_staff(hand, 0, false, 0.8 / (2 * PI * 0.9));
  EXPECT_NEAR(still.angle_degrees, 20, 1e-9);
  const Vec3 top = staff_point(still, 10, 0);
  EXPECT_NEAR(top.x, 32.5f + 10 * std::sin(20 * PI / 180), 1e-4);
  EXPECT_NEAR(top.y, 62 - 10 * std::cos(20 * PI / 180), 1e-4);
  EXPECT_EQ(staff_point(still, 0, 0), hand);

  // Twirling, it turns once a second and swings out in front of the body.
  const StaffPose twirl = dedovureda_staff(hand, 50, true, 2.25);
  EXPECT_DOUBLE_EQ(twirl.angle_degrees, 90);
  EXPECT_FLOAT_EQ(staff_point(twirl, 0, 0).z, 12);
}

TEST(DedovuredaStaff, TheRodPassesThroughTheHand) {
  for (const double arm_left : {0.0, 25.0, 70.0}) {
    Dedovureda figure(false);
    canvas::Pixmap frame = *canvas::create_pixmap(34, 39);
    Pose pose;
    pose.arm_left = arm_left;
    const double time = 0.9;
    draw_frame(figure, frame, 0.2f, pose, time);
    const DrawCall* rod = find_draw(figure, rgb(0xb0341f));
    ASSERT_NE(rod, nullptr);
    // The rod runs from 16 below the grip to 18 above it along the tube's y axis.
    const Vec3 along{rod->placement.m[1], rod->placement.m[4], rod->placement.m[7]};
    const Vec3 grip = rod->placement.t + along * (16.0f / 34.0f);
    const Vec3 hand = arm_points(-1, arm_left, figure_yaw(false, 0, 0, time)).hand;
    EXPECT_NEAR(grip.x, hand.x, 1e-3) << arm_left;
    EXPECT_NEAR(grip.y, hand.y, 1e-3) << arm_left;
    EXPECT_NEAR(grip.z, hand.z + (arm_left > 42 ? 12 : 0), 1e-3) << arm_left;
  }
}

TEST(Dedovureda, CircletDoesNotTurnWithTheFigure) {
  Dedovureda figure(true);
  canvas::Pixmap frame = *canvas::create_pixmap(34, 39);
  draw_frame(figure, frame, 0.2f, Pose{}, 0.8);  // turned by about 1.1 rad
  const DrawCall* circlet = nullptr;
  for (const DrawCall& call : figure.kit().renderer.draws) {
    if (call.mesh == &figure.kit().tube && call.placement.t == Vec3{50, 31 - 13.5f, 0}) circlet = &call;
  }
  ASSERT_NE(circlet, nullptr);
  EXPECT_EQ(circlet->placement.m, (std::array<float, 9>{12.8f, 0, 0, 0, 4.5f, 0, 0, 0, 12.8f}));
}

TEST(DedovuredaChestDetails, HiddenWhileTheChestFacesAway) {
  const struct {
    double cos_yaw;
    bool drawn;
  } cases[] = {{1, true}, {0.6, true}, {0.27, true}, {0.25, false}, {0, false}, {-1, false}};
  for (const auto& c : cases) {
    canvas::Pixmap frame = *canvas::create_pixmap(170, 192);
    const DrawTarget target{frame, figure_transform(1, 11, Pose{}), FIGURE_SCALE};
    draw_dedovureda_chest_details(target, static_cast<float>(std::acos(c.cos_yaw)), 0);
    EXPECT_EQ(any_pixel_drawn(frame), c.drawn) << "cos yaw " << c.cos_yaw;
  }
}

TEST(Dedovureda, BootBandsShowFromBehind) {
  Dedovureda figure(true);
  canvas::Pixmap frame = *canvas::create_pixmap(340, 384);
  draw_frame(figure, frame, 2, Pose{}, TIME_FACING_AWAY);
  const Transform2 transform = figure_transform(2, 11, Pose{});
  // Turned away, the left foot (x 43) stands at x 57.
  for (const float x : {57.0f, 43.0f}) {
    const canvas::Point centre = canvas::apply(transform, {x, 88.4f});
    const std::uint8_t* pixel =
        frame.row(static_cast<std::int32_t>(centre.y)) + 4 * static_cast<std::int32_t>(centre.x);
    EXPECT_EQ(pack_colour(pixel[0], pixel[1], pixel[2], pixel[3]), rgb(0xe8b23a)) << x;
  }
}

}  // namespace
}  // namespace zindle
