#include "mesh3d/shade.h"

#include <algorithm>

namespace zindle::shading {

namespace {

InstructionSet supported_instruction_set() {
#if ZINDLE_MULTIVERSION
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq")) {
    return InstructionSet::AVX512;
  }
  if (__builtin_cpu_supports("avx2")) return InstructionSet::AVX2;
#endif
  return InstructionSet::BASELINE;
}

InstructionSet instruction_set_limit = InstructionSet::AVX512;

}  // namespace

InstructionSet instruction_set() {
  static const InstructionSet supported = supported_instruction_set();
  return std::min(supported, instruction_set_limit);
}

void limit_instruction_set(InstructionSet highest) { instruction_set_limit = highest; }

ShadeConstants shade_constants(std::uint32_t colour, const Material& material, bool double_sided) {
  ShadeConstants k{};
  for (int channel = 0; channel < 3; ++channel) {
    k.base[channel] = static_cast<float>((colour >> (8 * channel)) & 0xFFu) / 255.0f;
  }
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

namespace {

template <bool WIDE>
ZINDLE_ALWAYS_INLINE void shade_lane_groups(const LaneShadeConstants& k, const float* nx, const float* ny,
                                            const float* nz, const float* qx, const float* qy, const float* qz,
                                            std::uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; i += LANES) {
    const UintLanes packed = shade<WIDE>(k, load_lanes(nx + i), load_lanes(ny + i), load_lanes(nz + i),
                                         load_lanes(qx + i), load_lanes(qy + i), load_lanes(qz + i));
    std::memcpy(out + i, &packed, sizeof packed);
  }
}

}  // namespace

void shade_samples_baseline(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz,
                            const float* qx, const float* qy, const float* qz, std::uint32_t* out, std::size_t count) {
  shade_lane_groups<false>(k, nx, ny, nz, qx, qy, qz, out, count);
}

#if ZINDLE_MULTIVERSION
namespace {

// Sixteen samples at a time while more than eight remain, then at most one group of
// eight. The lighting is long chains of dependent operations, and sixteen lanes in flight
// instead of eight take a quarter to a third less time per sample. `factors` are the
// draw's in the form the sixteen lanes take.
template <class Sixteen, class Factors>
ZINDLE_ALWAYS_INLINE void shade_sixteens(const Factors& factors, const LaneShadeConstants& k, const float* nx,
                                         const float* ny, const float* nz, const float* qx, const float* qy,
                                         const float* qz, std::uint32_t* out, std::size_t count) {
  // A pair moves group by group: through memory as one object it would be spilled.
  const auto load = [](const float* p) {
    if constexpr (IS_PAIR<Sixteen>) {
      return Sixteen{load_lanes(p), load_lanes(p + LANES)};
    } else {
      Sixteen lanes;
      std::memcpy(&lanes, p, sizeof lanes);
      return lanes;
    }
  };
  std::size_t i = 0;
  for (; i + LANES < count; i += 2 * LANES) {
    const auto packed =
        shade<true>(factors, load(nx + i), load(ny + i), load(nz + i), load(qx + i), load(qy + i), load(qz + i));
    if constexpr (IS_PAIR<Sixteen>) {
      std::memcpy(out + i, &packed.low, sizeof packed.low);
      std::memcpy(out + i + LANES, &packed.high, sizeof packed.high);
    } else {
      std::memcpy(out + i, &packed, sizeof packed);
    }
  }
  if (i < count) shade_lane_groups<true>(k, nx + i, ny + i, nz + i, qx + i, qy + i, qz + i, out + i, count - i);
}

}  // namespace

// Two groups of eight as a pair.
ZINDLE_AVX2_COPY
void shade_samples_avx2(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz, const float* qx,
                        const float* qy, const float* qz, std::uint32_t* out, std::size_t count) {
  shade_sixteens<FloatPair>(k, k, nx, ny, nz, qx, qy, qz, out, count);
}

// Sixteen lanes in one register, the draw's factors broadcast from memory as they are used.
ZINDLE_AVX512_COPY
void shade_samples_avx512(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz,
                          const float* qx, const float* qy, const float* qz, std::uint32_t* out, std::size_t count) {
  shade_sixteens<SixteenFloats>(k.scalars, k, nx, ny, nz, qx, qy, qz, out, count);
}
#endif

}  // namespace zindle::shading
