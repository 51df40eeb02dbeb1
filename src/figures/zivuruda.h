// zivuruda: a red and gold armoured suit with flapping fins, a glowing chest disc, glowing
// palms and boot jets that fire when it jumps.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "figures/figure.h"
#include "figures/figure_kit.h"
#include "mesh3d/mesh.h"

namespace zindle {

// Where the fins sit this frame: their height and how far either side of the axis.
struct FinPlacement {
  float y;
  float spread;
};

FinPlacement zivuruda_fins(const Pose& pose, double time);

// A palm's light for an arm raised by angle_degrees: brighter the higher the arm.
struct PalmLight {
  float glow_radius;
  std::uint8_t glow_alpha;
  float core_radius;
  float outline_width;  // before the figure scale is applied
};

PalmLight zivuruda_palm(double angle_degrees);

// The pulsing chest disc; nothing while the chest faces away.
std::optional<ChestLight> zivuruda_chest_light(Mood mood, float yaw, double shift_y, double time);

// The jets under the boots, only while the figure is high in its jump.
void draw_boot_jets(const DrawTarget& target, const Pose& pose, float yaw, double time);

class Zivuruda final : public KitFigure {
 public:
  explicit Zivuruda(bool spin);
  float x_offset() const override { return 10.0f; }
  void draw(DrawTarget& target, Mood mood, const Pose& pose, double time) override;

 private:
  void draw_fins(const Pose& pose, float yaw, double time);
  void draw_body(float yaw);

  Mesh faceplate_;
  Mesh fin_small_right_;
  Mesh fin_small_left_;
  Mesh fin_large_right_;
  Mesh fin_large_left_;
  Mesh hip_shell_;
  Mesh belt_band_;
  Mesh mid_ring_;
  Mesh lower_ring_;
  bool spin_;
};

}  // namespace zindle
