// dedovureda: a golden warrior with two long plumes, a red cape and an iron staff that
// twirls while its arm is raised high.
#pragma once

#include <string_view>

#include "figures/figure.h"
#include "figures/figure_kit.h"
#include "mesh3d/mesh.h"

namespace zindle {

// The staff twirl starts once the staff arm rises above 42 degrees and stops only when it
// falls below 34, so an arm hovering near the threshold does not flicker between the two.
bool next_twirling(bool twirling, double arm_left);

// How the staff is held this frame: the grip (the hand on the left of the screen), the
// staff's angle from upright in degrees (positive leans its top to the right) and how far
// it swings out in front of the body.
struct StaffPose {
  Vec3 grip;
  double angle_degrees;
  float depth_offset;
};

StaffPose dedovureda_staff(Vec3 grip, double arm_left, bool twirling, double time);

// The point of the staff at distance u from the grip (negative towards its foot).
Vec3 staff_point(const StaffPose& staff, float u, float yaw);

// The armour scales, chest gem and skirt stripes, drawn over the resolved figure; none of
// them while the chest faces away.
void draw_dedovureda_chest_details(const DrawTarget& target, float yaw, double shift_y);

class Dedovureda final : public KitFigure {
 public:
  explicit Dedovureda(bool spin);
  float x_offset() const override { return 11.0f; }
  void draw(DrawTarget& target, Mood mood, const Pose& pose, double time) override;

  bool twirling() const { return twirling_; }

 private:
  void draw_plumes(float head_y, const Pose& pose, float yaw, double time);

  Mesh skirt_;
  Mesh cape_;
  bool spin_;
  bool twirling_ = false;
};

}  // namespace zindle
