// zindlemesh: the default figure, a small cobalt robot with a glass visor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "figures/figure.h"
#include "figures/figure_kit.h"
#include "mesh3d/mesh.h"

namespace zindle {

// Where the figure's jointed parts are this frame.
struct ZindleMeshRig {
  LegPoints legs[2];  // left of the screen, then right
  ArmPoints arms[2];
  float head_y;
  Vec3 antenna_base;
  Vec3 antenna_tip;
};

ZindleMeshRig zindlemesh_rig(const Pose& pose, float yaw, double time);

// The pulsing light on the chest; nothing while the chest faces away.
std::optional<ChestLight> zindlemesh_chest_light(Mood mood, float yaw, double shift_y, double time);

class ZindleMesh final : public KitFigure {
 public:
  explicit ZindleMesh(bool spin);
  float x_offset() const override { return 10.0f; }
  void draw(DrawTarget& target, Mood mood, const Pose& pose, double time) override;

 private:
  Mesh visor_outer_;
  Mesh visor_inner_;
  Mesh chest_plate_;
  Mesh belt_;
  bool spin_;
};

}  // namespace zindle
