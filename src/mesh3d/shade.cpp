/*
 * Folds a draw's colour and material once into the factors that shade reads for each sample, so
 * the per-sample code does no clamping or normalising of them. shade_constants makes the scalar
 * set, and lane_constants spreads that set over eight lanes.
 */
#include "mesh3d/shade.h"

namespace zindle::shading {

ShadeConstants shade_constants(std::uint32_t colour, const Material& material, bool double_sided) {
  ShadeConstants k{};
  for (int channel = 0; channel < 3; ++channel) {
    k.base[channel] = static_cast<float>((colour >> (8 * channel)) & 0xFFu) / 255.0f;
  }
  // The floor keeps the division below finite at roughness 0. Roughness 0.5 gives 2 / 0.0625 - 2 =
  // 30; below about 0.28 the power stays at 320, above about 0.64 at 10.
  const float r = material.roughness < 0.08f ? 0.08f : (material.roughness > 1.0f ? 1.0f : material.roughness);
  const float power = 2.0f / (r * r * r * r) - 2.0f;
  k.power = power < 10.0f ? 10.0f : (power > 320.0f ? 320.0f : power);
  k.power_norm = k.power + 8.0f;
  k.metallic = material.metallic;
  k.clearcoat = material.clearcoat;
  k.grain = material.grain;
  k.diffuse_weight = 1.0f - 0.58f * material.metallic;
  k.f0_dielectric = 0.055f * (1.0f - material.metallic);
  k.env_base = 0.055f + 0.16f * material.metallic;
  k.env_weight = 0.45f + 1.25f * material.metallic + 0.35f * material.clearcoat;
  k.rim_weight = 0.025f + 0.055f * material.clearcoat;
  // The key light direction in shade, (-0.45, -0.6, 0.66), plus the view direction (0, 0, 1):
  // change both together.
  const Vec3 half = normalise({-0.45f, -0.6f, 1.66f});
  k.half_vector[0] = half.x;
  k.half_vector[1] = half.y;
  k.half_vector[2] = half.z;
  k.double_sided = double_sided ? 1.0f : 0.0f;
  return k;
}

namespace {

// x in every lane, bit for bit: adding it to zero lanes would turn -0 into +0.
FloatLanes all_lanes_of(float x) { return FloatLanes{x, x, x, x, x, x, x, x}; }

}  // namespace

// Initialised by position, so the order must follow the fields of LaneShadeConstants; swapping two
// lane factors would still compile.
LaneShadeConstants lane_constants(const ShadeConstants& k) {
  return {{all_lanes_of(k.base[0]), all_lanes_of(k.base[1]), all_lanes_of(k.base[2])},
          all_lanes_of(k.metallic),
          all_lanes_of(k.clearcoat),
          all_lanes_of(k.grain),
          all_lanes_of(k.power),
          all_lanes_of(k.power_norm),
          all_lanes_of(k.diffuse_weight),
          all_lanes_of(k.f0_dielectric),
          all_lanes_of(k.env_base),
          all_lanes_of(k.env_weight),
          all_lanes_of(k.rim_weight),
          {all_lanes_of(k.half_vector[0]), all_lanes_of(k.half_vector[1]), all_lanes_of(k.half_vector[2])},
          k.double_sided != 0.0f,
          k.grain != 0.0f,
          k};
}

}  // namespace zindle::shading
