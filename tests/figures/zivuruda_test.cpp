// zivuruda: where the fins sit, how the palms brighten, when the boot jets fire, and which
// lights still show from behind.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "figures/pose.h"
#include "figures/zivuruda.h"

namespace zindle {
namespace {

// With the steady turn on, the figure faces away from the viewer at this time.
constexpr double TIME_FACING_AWAY = 0.5 / 0.22;

// Starts at index 3 and steps by 4, so it reads just the alpha byte of each RGBA pixel.
bool any_pixel_drawn(const canvas::Pixmap& pixmap) {
  for (std::size_t i = 3; i < pixmap.pixels.size(); i += 4) {
    if (pixmap.pixels[i] != 0) return true;
  }
  return false;
}

// Takes figure coordinates, not pixels: the transform maps the point to the frame and the casts
// cut it down to the pixel that holds it. The point must land inside the frame.
std::uint32_t pixel_at(const canvas::Pixmap& frame, const Transform2& transform, float x, float y) {
  const canvas::Point p = canvas::apply(transform, {x, y});
  const std::uint8_t* pixel = frame.row(static_cast<std::int32_t>(p.y)) + 4 * static_cast<std::int32_t>(p.x);
  return pack_colour(pixel[0], pixel[1], pixel[2], pixel[3]);
}

TEST(Zivuruda, CreatedByItsExactName) {
  const auto skin = create_skin("zivuruda", false);
  ASSERT_NE(dynamic_cast<Zivuruda*>(skin.get()), nullptr);
  EXPECT_EQ(skin->x_offset(), 10.0f);
}

// The expected values fit y = 49.5 - 0.4h and spread = 10.5 + 0.5h. At time 0, h = -0.5739 gives
// 49.7296 and 10.2131; a tilt of 5 adds 3 to h and a jump of 4 adds 2, which lifts the fins (y
// runs down) by 1.2 and 0.8.
TEST(ZivurudaFins, FlapWithTimeTiltAndJump) {
  const struct {
    double tilt;
    double shift_y;
    double time;
    float y;
    float spread;
  } cases[] = {
      {0, 0, 0, 49.7296f, 10.2131f},   // h = 0.8 sin(-0.8)
      {5, 0, 0, 48.5296f, 11.7131f},   // tilting raises and spreads them
      {0, -4, 0, 48.9296f, 11.2131f},  // so does the jump
      {0, 0, 0.5, 49.2771f, 10.7787f},
  };
  for (const auto& c : cases) {
    Pose pose;
    pose.tilt = c.tilt;
    pose.shift_y = c.shift_y;
    const FinPlacement fins = zivuruda_fins(pose, c.time);
    EXPECT_NEAR(fins.y, c.y, 1e-3) << c.tilt << " " << c.shift_y << " " << c.time;
    EXPECT_NEAR(fins.spread, c.spread, 1e-3) << c.tilt << " " << c.shift_y << " " << c.time;
  }

  // Drawn at time 0 facing the viewer: each large fin 0.5 behind its small one, behind the
  // shoulders, the left pair first.
  Zivuruda figure(true);
  canvas::Pixmap frame = *canvas::create_pixmap(34, 39);
  DrawTarget target{frame, figure_transform(0.2f, 10, Pose{}), FIGURE_SCALE};
  figure.draw(target, Mood::Idle, Pose{}, 0);
  const auto& draws = figure.kit().renderer.draws;
  ASSERT_GE(draws.size(), 4u);
  // The x values are 50 minus and plus the spread of 10.2131 from the first case above, so a
  // change to that row changes these too.
  const Vec3 expected[] = {
      {39.7869f, 49.7296f, -3}, {39.7869f, 49.7296f, -2.5f}, {60.2131f, 49.7296f, -3}, {60.2131f, 49.7296f, -2.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(draws[i].placement.t.x, expected[i].x, 1e-3) << i;
    EXPECT_NEAR(draws[i].placement.t.y, expected[i].y, 1e-3) << i;
    EXPECT_NEAR(draws[i].placement.t.z, expected[i].z, 1e-5) << i;
    EXPECT_TRUE(draws[i].double_sided) << i;
  }
}

// Radii and alpha grow in a straight line from -10 to 60 degrees and stay flat outside it: 25
// degrees is halfway, so the alpha is (80 + 230) / 2 = 155.
TEST(ZivurudaPalms, BrightenAsTheArmRises) {
  const struct {
    double angle;
    float glow_radius;
    std::uint8_t alpha;
    float core_radius;
  } cases[] = {
      {-30, 4.42f, 80, 1.5f}, {-10, 4.42f, 80, 1.5f}, {25, 6.12f, 155, 1.85f},
      {60, 7.82f, 230, 2.2f}, {90, 7.82f, 230, 2.2f},
  };
  for (const auto& c : cases) {
    const PalmLight palm = zivuruda_palm(c.angle);
    EXPECT_NEAR(palm.glow_radius, c.glow_radius, 1e-5) << c.angle;
    EXPECT_EQ(palm.glow_alpha, c.alpha) << c.angle;
    EXPECT_NEAR(palm.core_radius, c.core_radius, 1e-5) << c.angle;
  }
}

// The threshold is strict: a shift of exactly -2.5 leaves the frame empty and -2.51 fires. The
// last row turns the figure half round, and the jets still show.
TEST(ZivurudaBootJets, FireOnlyHighInTheJump) {
  const struct {
    double shift_y;
    float yaw;
    bool fired;
  } cases[] = {
      {0, 0, false},
      {-2.5, 0, false},
      {-2.51, 0, true},
      {-3, 0, true},
      {-3, static_cast<float>(std::numbers::pi), true},
  };
  for (const auto& c : cases) {
    // A new frame for each case, or the pixels of one that fired would make later ones seem to
    // fire.
    canvas::Pixmap frame = *canvas::create_pixmap(170, 192);
    Pose pose;
    pose.shift_y = c.shift_y;
    draw_boot_jets(DrawTarget{frame, figure_transform(1, 10, pose), FIGURE_SCALE}, pose, c.yaw, 0.4);
    EXPECT_EQ(any_pixel_drawn(frame), c.fired) << c.shift_y << " yaw " << c.yaw;
  }
}

TEST(ZivurudaChestLight, ShownWhileTheChestFacesTheViewer) {
  const auto calm = zivuruda_chest_light(Mood::Idle, 0, 0, 0);
  ASSERT_TRUE(calm);
  EXPECT_EQ(calm->colour, rgb(0x7de3ff));
  EXPECT_FLOAT_EQ(calm->x, 50);
  EXPECT_FLOAT_EQ(calm->y, 55);
  EXPECT_FLOAT_EQ(calm->radius, 8);
  EXPECT_EQ(calm->alpha, 170);
  EXPECT_EQ(zivuruda_chest_light(Mood::Error, 0, 0, 0)->colour, rgb(0xff4d6a));
  // Periods 2/1.3 s and 2/3 s.
  EXPECT_NEAR(zivuruda_chest_light(Mood::Idle, 0, 0, 2 / 1.3)->radius, 8, 1e-4);
  EXPECT_NEAR(zivuruda_chest_light(Mood::Error, 0, 0, 1.0 / 3)->radius, 8 * 0.6, 1e-4);

  // The light goes out once the cosine of the yaw falls to 0.2, so these two cases sit on either
  // side of that edge.
  EXPECT_TRUE(zivuruda_chest_light(Mood::Idle, std::acos(0.21f), 0, 0));
  EXPECT_FALSE(zivuruda_chest_light(Mood::Idle, std::acos(0.2f), 0, 0));
  EXPECT_FALSE(zivuruda_chest_light(Mood::Idle, static_cast<float>(std::numbers::pi), 0, 0));
}

TEST(Zivuruda, FromBehindTheJetsAndBootBandsStillShow) {
  Zivuruda figure(true);
  canvas::Pixmap frame = *canvas::create_pixmap(340, 384);
  Pose pose;
  pose.shift_y = -3;
  const Transform2 transform = figure_transform(2, figure.x_offset(), pose);
  DrawTarget target{frame, transform, FIGURE_SCALE};
  figure.draw(target, Mood::Idle, pose, TIME_FACING_AWAY);
  // Turned away, the feet swap sides of the screen.
  for (const float x : {57.0f, 43.0f}) {
    // For x = 57, (57 + 10) * 1.394 * 2 = 186.8 and (92 - 3) * 1.394 * 2 + 54.4 = 302.5, so the
    // pixel read is column 186, row 302.
    EXPECT_EQ(pixel_at(frame, transform, x, 92), rgb(0xc9f4ff)) << x;
    EXPECT_EQ(pixel_at(frame, transform, x, 88.4f), rgb(0xf0b43c)) << x;
  }
}

}  // namespace
}  // namespace zindle
