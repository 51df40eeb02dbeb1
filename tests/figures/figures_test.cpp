// The figure factory, the shared turn, zindlemesh's rig and lights, and the face rules.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "figures/face.h"
#include "figures/pose.h"
#include "figures/zindlemesh.h"

namespace zindle {
namespace {

// Checks the figures from the inside out: which skin a name creates, how far the figure is turned,
// where its joints, chest light and eyes then lie, and finally whole rendered frames. The turn is
// an angle in radians about a vertical axis at x = 50, z = 0, and the rig, light and eye functions
// take it as an argument. The geometry tests call those functions directly without drawing. The
// frame tests pass a pose and a matching transform to a skin's draw method.
constexpr double PI = std::numbers::pi;

TEST(CreateSkin, EveryOtherIdentifierGivesZindlemesh) {
  // Names are matched with their case, so the two misspelt in capitals fall back just like an
  // empty or unknown one.
  for (const char* id : {"zindlemesh", "", "DedovuReda", "ZIVURUDA", "unknown"}) {
    const auto skin = create_skin(id, false);
    EXPECT_NE(dynamic_cast<ZindleMesh*>(skin.get()), nullptr) << id;
    EXPECT_EQ(skin->x_offset(), 10.0f);
  }
}

TEST(FigureYaw, SpinTurnsSteadilyWhateverThePose) {
  // One full turn takes 1 / 0.22, about 4.5 seconds. The tilt and lean passed below would shift
  // the angle if the spin did not ignore them.
  const double period = 1 / 0.22;
  EXPECT_NEAR(figure_yaw(true, 25, 0.8, period), 2 * PI, 1e-5);
  EXPECT_NEAR(figure_yaw(true, -3, 0, period / 4), PI / 2, 1e-5);
}

TEST(FigureYaw, FollowsTiltLeanAndASlowSway) {
  for (const double time : {0.0, 1.3, 7.7}) {
    // The sway has an amplitude of 0.16 rad and repeats after about 11 seconds. Its phase makes it
    // nonzero even at time 0, about -0.10, so it has to be added to each expected value.
    const double sway = 0.16 * std::sin(2 * PI * 0.09 * time - 0.7);
    // A tilt of 10 contributes 0.1396 rad, which is 8 degrees, whereas the lean below is added
    // unchanged as radians.
    EXPECT_NEAR(figure_yaw(false, 10, 0, time), 0.1396 + sway, 1e-4) << time;
    EXPECT_NEAR(figure_yaw(false, 0, -0.85, time), -0.85 + sway, 1e-6) << time;
  }
}

TEST(TurnAboutAxis, TurnsAboutTheFiguresAxis) {
  for (const float yaw : {0.0f, 1.0f, -2.5f}) {
    const AxisPoint axis = turn_about_axis(50, 0, yaw);
    EXPECT_NEAR(axis.x, 50, 1e-5);
    EXPECT_NEAR(axis.z, 0, 1e-5);
  }
  // The point starts 10 to the right of the axis. A positive quarter turn moves it onto the axis
  // in x and to z = -10, away from the viewer, since larger z is nearer.
  const AxisPoint turned = turn_about_axis(60, 0, static_cast<float>(PI / 2));
  EXPECT_NEAR(turned.x, 50, 1e-5);
  EXPECT_NEAR(turned.z, -10, 1e-5);
}

TEST(ZindleMeshRig, NeutralPoseGeometry) {
  // Index 0 is the left side, at smaller x. Unturned, the limbs mirror each other about x = 50:
  // feet 7 out, shoulders 11.5 and hands 17.5.
  const ZindleMeshRig rig = zindlemesh_rig(Pose{}, 0, 0);
  EXPECT_FLOAT_EQ(rig.legs[0].foot.x, 43);
  EXPECT_FLOAT_EQ(rig.legs[1].foot.x, 57);
  EXPECT_FLOAT_EQ(rig.legs[0].hip.y, 69);
  EXPECT_FLOAT_EQ(rig.legs[0].foot.y, 89);
  EXPECT_FLOAT_EQ(rig.arms[0].shoulder.x, 38.5f);
  EXPECT_FLOAT_EQ(rig.arms[1].shoulder.x, 61.5f);
  EXPECT_FLOAT_EQ(rig.arms[0].hand.x, 32.5f);
  EXPECT_FLOAT_EQ(rig.arms[0].hand.y, 62);
  EXPECT_FLOAT_EQ(rig.arms[1].hand.x, 67.5f);
  EXPECT_FLOAT_EQ(rig.arms[1].hand.y, 62);
  EXPECT_FLOAT_EQ(rig.head_y, 29);
  EXPECT_NEAR(rig.antenna_tip.x, 49.61f, 0.01f);
  EXPECT_NEAR(rig.antenna_tip.y, 10.1f, 1e-4f);
}

TEST(ZindleMeshRig, RaisedArmAndStanceAndTurn) {
  Pose pose;
  pose.arm_left = 90;
  pose.stance = 2;
  const ZindleMeshRig rig = zindlemesh_rig(pose, 0, 0);
  EXPECT_NEAR(rig.arms[0].hand.x, 36.5f, 1e-5f);
  EXPECT_NEAR(rig.arms[0].hand.y, 48, 1e-5f);
  // Each foot moves outwards by the stance, so 43 becomes 41 and 57 becomes 59.
  EXPECT_FLOAT_EQ(rig.legs[0].foot.x, 41);
  EXPECT_FLOAT_EQ(rig.legs[1].foot.x, 59);
  // Turned a quarter, the left shoulder comes towards the viewer.
  const ZindleMeshRig turned = zindlemesh_rig(Pose{}, static_cast<float>(PI / 2), 0);
  EXPECT_NEAR(turned.arms[0].shoulder.x, 50, 1e-4f);
  // The shoulder is 11.5 left of the axis, and the quarter turn changes that whole distance into
  // depth.
  EXPECT_NEAR(turned.arms[0].shoulder.z, 11.5f, 1e-4f);
}

TEST(ZindleMeshChestLight, ShownOnlyFacingTheViewer) {
  EXPECT_TRUE(zindlemesh_chest_light(Mood::Idle, 0, 0, 0));
  // The light goes out between 1.3 and 1.4 rad, a little before the chest is edge-on at about
  // 1.57.
  EXPECT_TRUE(zindlemesh_chest_light(Mood::Idle, 1.3f, 0, 0));
  EXPECT_FALSE(zindlemesh_chest_light(Mood::Idle, 1.4f, 0, 0));
  EXPECT_FALSE(zindlemesh_chest_light(Mood::Idle, static_cast<float>(PI), 0, 0));
}

TEST(ZindleMeshChestLight, ErrorIsOrangeAndPulsesFaster) {
  const auto calm = zindlemesh_chest_light(Mood::Working, 0, 0, 0.25);
  const auto error = zindlemesh_chest_light(Mood::Error, 0, 0, 0.25);
  // The result is empty when the light is hidden, so both must be checked before they are
  // dereferenced.
  ASSERT_TRUE(calm && error);
  EXPECT_EQ(calm->colour, rgb(0x63f6ff));
  EXPECT_EQ(error->colour, rgb(0xff9d5c));
  EXPECT_EQ(calm->alpha, 150);
  // Periods 5/3 s and 2/3 s.
  EXPECT_FLOAT_EQ(zindlemesh_chest_light(Mood::Working, 0, 0, 5.0 / 3)->radius,
                  zindlemesh_chest_light(Mood::Working, 0, 0, 0)->radius);
  EXPECT_FLOAT_EQ(zindlemesh_chest_light(Mood::Error, 0, 0, 2.0 / 3)->radius,
                  zindlemesh_chest_light(Mood::Error, 0, 0, 0)->radius);
  // Half a period apart the radius must differ; otherwise a light of constant size would pass the
  // error period check above.
  EXPECT_NE(zindlemesh_chest_light(Mood::Error, 0, 0, 1.0 / 3)->radius,
            zindlemesh_chest_light(Mood::Error, 0, 0, 0)->radius);
  EXPECT_FLOAT_EQ(zindlemesh_chest_light(Mood::Idle, 0, 0, 0)->radius, 7.0f);
  EXPECT_NEAR(zindlemesh_chest_light(Mood::Idle, 0, 10, 0)->radius, 7.0f * 0.7f, 1e-5f);
}

TEST(Eyes, VisibilityAndPlaceFollowTheTurn) {
  // An eye is given by its angle around the head, negative for the left one. Unturned, its
  // foreshortening is the cosine of that angle: cos 0.394 = 0.923.
  const auto left = eye_position(-0.394f, 0);
  const auto right = eye_position(0.394f, 0);
  ASSERT_TRUE(left && right);
  EXPECT_NEAR(left->x, 50 - 5.83f, 0.01f);
  EXPECT_NEAR(right->x, 50 + 5.83f, 0.01f);
  EXPECT_NEAR(right->foreshortening, 0.923f, 0.001f);
  // Past about 1.10 rad the far eye is gone, the near one stays.
  EXPECT_TRUE(eye_position(0.394f, 1.08f));
  EXPECT_FALSE(eye_position(0.394f, 1.12f));
  EXPECT_TRUE(eye_position(-0.394f, 1.12f));
  EXPECT_FALSE(eye_position(-0.394f, -1.12f));
  EXPECT_NEAR(eye_position(0, 0, 16.0f)->x, 50, 1e-5f);
}

TEST(Eyes, BlinkOnlyInTheCalmMoods) {
  // The blink repeats every 3.4 seconds near the end of the cycle, so 3.4 + 3.2 is the second
  // blink. The moods that must not blink are tested at 3.3, when the calm ones have their eyes
  // shut.
  struct Case {
    Mood mood;
    double time;
    bool blinking;
  } cases[] = {
      {Mood::Idle, 3.2, true},  {Mood::Idle, 3.1, false},     {Mood::Idle, 3.4 + 3.2, true}, {Mood::Working, 3.3, true},
      {Mood::Happy, 3.3, true}, {Mood::Question, 3.3, false}, {Mood::Error, 3.3, false},     {Mood::Sneaky, 3.3, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_blinking(c.mood, c.time), c.blinking) << mood_name(c.mood) << " " << c.time;
}

// Any nonzero alpha counts as one pixel, so faint edges weigh as much as solid areas.
std::size_t covered_pixels(const canvas::Pixmap& pixmap) {
  std::size_t count = 0;
  for (std::size_t i = 3; i < pixmap.pixels.size(); i += 4) count += pixmap.pixels[i] != 0;
  return count;
}

// The spelling matters: create_skin turns an unknown name into zindlemesh, and the tests below
// would then pass without drawing the intended figure.
constexpr const char* FIGURE_NAMES[] = {"zindlemesh", "dedovureda", "zivuruda"};

TEST(Figures, DrawEveryMoodInsideTheFrame) {
  for (const char* name : FIGURE_NAMES) {
    // One figure draws all the moods in turn, so state it keeps between frames, such as a staff
    // twirl, carries over from one mood to the next.
    const auto figure = create_skin(name, false);
    for (Mood mood : ALL_MOODS) {
      canvas::Pixmap frame = *canvas::create_pixmap(170, 192);
      const Pose pose = pose_for_mood(mood, 1.7, 1.7);
      DrawTarget target{frame, figure_transform(1, figure->x_offset(), pose), FIGURE_SCALE};
      // The pose comes from the original mood, but the figure is given the mood that figure_mood
      // maps it to.
      figure->draw(target, figure_mood(mood), pose, 1.7);
      // The figure covers a good part of the frame and nothing reaches its top or bottom rows.
      EXPECT_GT(covered_pixels(frame), 3000u) << name << " " << mood_name(mood);
      for (std::int32_t x = 0; x < 170; ++x) {
        EXPECT_EQ(frame.row(0)[x * 4 + 3], 0) << name << " " << mood_name(mood);
        EXPECT_EQ(frame.row(191)[x * 4 + 3], 0) << name << " " << mood_name(mood);
      }
    }
  }
}

TEST(Figures, TwoOfTheSameFigureDrawTheSameFrame) {
  for (const char* name : FIGURE_NAMES) {
    canvas::Pixmap frames[2] = {*canvas::create_pixmap(170, 192), *canvas::create_pixmap(170, 192)};
    for (canvas::Pixmap& frame : frames) {
      // Each frame needs a new figure, because a reused one could still hold state from its first
      // draw. Equal bytes then show that the result depends only on the arguments.
      const auto figure = create_skin(name, false);
      DrawTarget target{frame, figure_transform(1, figure->x_offset(), Pose{}), FIGURE_SCALE};
      figure->draw(target, Mood::Idle, Pose{}, 0.5);
    }
    EXPECT_EQ(frames[0].pixels, frames[1].pixels) << name;
  }
}

}  // namespace
}  // namespace zindle
