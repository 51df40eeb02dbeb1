// The pose formulas by mood and the figure's frame transform.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "figures/pose.h"

namespace zindle {
namespace {

TEST(Pose, HappyJumpsAndLandsEvery055Seconds) {
  EXPECT_NEAR(pose_for_mood(Mood::Happy, 5, 0).shift_y, 0, 1e-12);
  const double f = std::exp(-0.9 * 0.275) * 0.62 + 0.38;
  EXPECT_NEAR(pose_for_mood(Mood::Happy, 5, 0.275).shift_y, -7 * f, 1e-9);
  EXPECT_NEAR(pose_for_mood(Mood::Done, 5, 0.55).shift_y, 0, 1e-9);
  // The arms rise to 54 degrees over the first 0.15 s while the spring is still slow...
  const double wave = std::sin(2 * std::numbers::pi * 0.1 - 0.4) * 4 * (std::exp(-0.9 * 0.01) * 0.62 + 0.38);
  EXPECT_NEAR(pose_for_mood(Mood::Happy, 0.1, 0.01).arm_left - wave, 54 * 0.01 / 0.15, 1e-9);
  // ...then follow the spring, which overshoots to about 71.
  const double spring_wave = std::sin(2 * std::numbers::pi * 0.1 - 0.4) * 4 * (std::exp(-0.9 * 0.075) * 0.62 + 0.38);
  EXPECT_NEAR(pose_for_mood(Mood::Happy, 0.1, 0.075).arm_left - spring_wave, 71.05, 0.01);
}

TEST(Pose, ErrorWobbleFadesInAndOut) {
  const double t = 0.2 / 5.2 + 0.05;  // a time where sin(5.2 pi t) is far from 0
  EXPECT_EQ(pose_for_mood(Mood::Error, t, 0).tilt, 0);
  EXPECT_NEAR(std::fabs(pose_for_mood(Mood::Error, t, 0.15).tilt),
              std::fabs(std::sin(5.2 * std::numbers::pi * t) * 1.4 * 0.5), 1e-9);
  EXPECT_NEAR(std::fabs(pose_for_mood(Mood::Error, t, 8.5).tilt),
              std::fabs(std::sin(5.2 * std::numbers::pi * t) * 1.4 * 0.5), 1e-9);
  EXPECT_EQ(pose_for_mood(Mood::Error, t, 9.0).tilt, 0);
  EXPECT_EQ(pose_for_mood(Mood::Error, t, 12.0).tilt, 0);
  EXPECT_EQ(pose_for_mood(Mood::Error, t, 12.0).shift_y, 2);
}

TEST(Pose, FreshMoodsStartAtRest) {
  const Pose question = pose_for_mood(Mood::Question, 3, 0);
  EXPECT_EQ(question.tilt, 0);
  EXPECT_EQ(question.arm_right, 0);
  EXPECT_EQ(pose_for_mood(Mood::Working, 0, 0).arm_left, 30 + 8.8 * (std::sin(0) * 0.5 + 0.5 - 0.5) * 2);
  EXPECT_EQ(pose_for_mood(Mood::Sneaky, 3, 1).stance, 1);
}

TEST(FigureMood, DoneAndSneakyBorrowOtherFaces) {
  EXPECT_EQ(figure_mood(Mood::Done), Mood::Happy);
  EXPECT_EQ(figure_mood(Mood::Sneaky), Mood::Working);
  EXPECT_EQ(figure_mood(Mood::Error), Mood::Error);
}

TEST(FigureTransform, ScalesShiftsAndTiltsAboutThePivot) {
  Pose pose;
  pose.shift_y = 2;
  const Transform2 t = figure_transform(2, 10, pose);
  const canvas::Point origin = canvas::apply(t, {0, 0});
  EXPECT_NEAR(origin.x, 10 * 1.394f * 2, 1e-4f);
  EXPECT_NEAR(origin.y, 2 * 1.394f * 2 + 27.2f * 2, 1e-4f);
  pose.tilt = 30;
  const canvas::Point pivot_image = canvas::apply(figure_transform(2, 10, pose), {50, 50});
  EXPECT_NEAR(pivot_image.x, 60 * 1.394f * 2, 1e-3f);
  EXPECT_NEAR(pivot_image.y, 52 * 1.394f * 2 + 27.2f * 2, 1e-3f);
  const canvas::Point below = canvas::apply(figure_transform(1, 10, pose), {50, 60});
  // Ten units below the pivot, tilted 30 degrees clockwise on screen (y down).
  EXPECT_NEAR(below.x, (60 - 10 * std::sin(std::numbers::pi / 6)) * 1.394f, 1e-3f);
  EXPECT_NEAR(below.y, (52 + 10 * std::cos(std::numbers::pi / 6)) * 1.394f + 27.2f, 1e-3f);
}

}  // namespace
}  // namespace zindle
