/*
 * Picks the figure for a skin id and supplies the turning maths that the figures share.
 */
#include "figures/figure.h"

#include <cmath>
#include <numbers>

#include "base/runtime_config.h"
#include "figures/dedovureda.h"
#include "figures/zindlemesh.h"
#include "figures/zivuruda.h"

namespace zindle {

std::unique_ptr<Skin> create_skin(std::string_view skin_id) { return create_skin(skin_id, read_spin_setting()); }

std::unique_ptr<Skin> create_skin(std::string_view skin_id, bool spin) {
  if (skin_id == "dedovureda") return std::make_unique<Dedovureda>(spin);
  if (skin_id == "zivuruda") return std::make_unique<Zivuruda>(spin);
  return std::make_unique<ZindleMesh>(spin);
}

float figure_yaw(bool spin, double tilt, double lean, double time) {
  constexpr double TAU = 2.0 * std::numbers::pi;
  // The steady turn ignores tilt and lean and takes about 4.5 seconds a round.
  if (spin) return static_cast<float>(TAU * 0.22 * time);
  const float sway = static_cast<float>(0.16 * std::sin(TAU * 0.09 * time - 0.7));
  return static_cast<float>(tilt * (std::numbers::pi / 180.0) * 0.8) + static_cast<float>(lean) + sway;
}

// At a quarter turn (50, 9.5) becomes (59.5, 0): what was in front moves to the right.
AxisPoint turn_about_axis(float x, float z, float yaw) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  return {(x - 50.0f) * c + z * s + 50.0f, z * c - (x - 50.0f) * s};
}

}  // namespace zindle
