// The renderer's lighting model: a fixed studio rig evaluated per visible sample.
//
// One template serves a single sample (float) and eight at once (FloatLanes), or sixteen
// in the AVX-512 copy and two groups of eight as a pair in the AVX2 one: every lane does
// the same IEEE operations as the scalar form, so all give the same bytes. The
// transcendental functions are our own polynomials, since libm has no vector forms; they
// agree with libm to a few units in the last place. Work that cannot change a result
// (highlights where no lane is lit by the key light, the shoulder where no lane is bright)
// is skipped for the whole group.
#pragma once

#include <cstdint>

#include "mesh3d/lanes.h"
#include "mesh3d/mesh.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zindle::shading {

using namespace lanes;

// A draw's colour and material folded into the factors the shader uses.
struct ShadeConstants {
  float base[3];
  float metallic;
  float clearcoat;
  float grain;
  float power;
  float power_norm;
  float diffuse_weight;  // 1 - 0.58 metallic
  float f0_dielectric;   // 0.055 (1 - metallic)
  float env_base;        // 0.055 + 0.16 metallic
  float env_weight;      // 0.45 + 1.25 metallic + 0.35 clearcoat
  float rim_weight;      // 0.025 + 0.055 clearcoat
  float half_vector[3];  // the key light's half vector with the view direction
  float double_sided;    // 1 when back faces are lit with their flipped normal
};

// ShadeConstants with every factor in all eight lanes of the shader's lane groups: its loop,
// short of registers, reads each from memory as it uses it instead of broadcasting it first.
// Aligned explicitly: code built without AVX gives 32-byte vectors only 16-byte alignment.
struct alignas(32) LaneShadeConstants {
  FloatLanes base[3];
  FloatLanes metallic;
  FloatLanes clearcoat;
  FloatLanes grain;
  FloatLanes power;
  FloatLanes power_norm;
  FloatLanes diffuse_weight;
  FloatLanes f0_dielectric;
  FloatLanes env_base;
  FloatLanes env_weight;
  FloatLanes rim_weight;
  FloatLanes half_vector[3];
  bool double_sided;
  bool grained;
  // The same factors once each, for the AVX-512 copy: its instructions broadcast a factor
  // from memory as they use it.
  ShadeConstants scalars;
};

// Adding and removing 1.5 x 2^23 rounds to the nearest integer for |x| < 2^22; the low
// mantissa bits of the sum hold that integer in two's complement.
constexpr float ROUNDING_MAGIC = 12582912.0f;
constexpr float LOG2_E = 1.44269504088896341f;

template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F exp2_approx(F x) {
  // x < -127 ? -127 : (x > 127 ? 127 : x), NaN staying NaN.
  x = pick_greater<WIDE>(F{} - 127.0f, pick_smaller<WIDE>(F{} + 127.0f, x));
  const F shifted = x + ROUNDING_MAGIC;
  const F k = shifted - ROUNDING_MAGIC;
  const F f = x - k;
  // Taylor series of e^(f ln 2) for |f| <= 0.5; the error is below 3e-9.
  const F p = ((((((1.525273353e-5f * f + 1.540353040e-4f) * f + 1.333355815e-3f) * f + 9.618129108e-3f) * f +
                 5.550410866e-2f) *
                    f +
                2.402265070e-1f) *
                   f +
               6.931471806e-1f) *
                  f +
              1.0f;
  // 2^-127 comes out as 0, which keeps denormals (and their slow arithmetic) away.
  const auto exponent = bits_of(shifted) - bits_of(ROUNDING_MAGIC) + 127u;
  return p * float_from_bits(exponent << 23);
}

// For x >= 0; 0 and denormals give about -127, which exp2_approx turns back into 0.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F log2_approx(F x) {
  const auto bits = bits_of(x);
  F exponent = to_float(to_signed((bits >> 23) & 0xFFu) - 127);
  F m = float_from_bits((bits & 0x7FFFFFu) | 0x3F800000u);
  const auto high = greater<WIDE>(m, 1.41421356f);
  m = select<WIDE>(high, m * 0.5f, m);
  exponent = select<WIDE>(high, exponent + 1.0f, exponent);
  // ln m = 2 atanh(t) with t = (m - 1) / (m + 1), |t| <= 0.172.
  const F t = (m - 1.0f) / (m + 1.0f);
  const F t2 = t * t;
  const F series = (((t2 * (1.0f / 9) + 1.0f / 7) * t2 + 1.0f / 5) * t2 + 1.0f / 3) * t2 + 1.0f;
  return exponent + 2.0f * t * series * LOG2_E;
}

template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F sin_approx(F x) {
  const F shifted = x * 0.636619772f + ROUNDING_MAGIC;
  const F k = shifted - ROUNDING_MAGIC;
  const auto quadrant = bits_of(shifted);
  // pi/2 in three parts, so that k times each of the first two is exact.
  const F r = ((x - k * 1.5703125f) - k * 4.837512969970703125e-4f) - k * 7.54978995489188216e-8f;
  const F z = r * r;
  const F s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
  const F c =
      ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
  const F v = select<WIDE>(not_equal<WIDE>(quadrant & 1u, 0u), c, s);
  // Negated in the third and fourth quadrants: the sign bit flipped.
  return float_from_bits(bits_of(v) ^ (quadrant & 2u) << 30);
}

// Bright values approach 1 smoothly instead of clipping.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F highlight_shoulder(F value) {
  const auto bright = greater<WIDE>(value, 0.82f);
  if (!any_lane<WIDE>(bright)) return value;
  const F eased = 0.82f + 0.18f * (1.0f - exp2_approx<WIDE>((value - 0.82f) * (-LOG2_E / 0.18f)));
  return select<WIDE>(bright, eased, value);
}

// trunc(clamp(clamp(value, 0, 1) x 255 + 0.5, 0, 255)); NaN gives 0.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE auto channel_byte(F value) {
  return truncate_to_uint(clamp_unit<WIDE>(value) * 255.0f + 0.5f);
}

ShadeConstants shade_constants(std::uint32_t colour, const Material& material, bool double_sided);

LaneShadeConstants lane_constants(const ShadeConstants& k);

ZINDLE_ALWAYS_INLINE bool lit_both_sides(const ShadeConstants& k) { return k.double_sided != 0.0f; }
ZINDLE_ALWAYS_INLINE bool lit_both_sides(const LaneShadeConstants& k) { return k.double_sided; }
ZINDLE_ALWAYS_INLINE bool has_grain(const ShadeConstants& k) { return k.grain != 0.0f; }
ZINDLE_ALWAYS_INLINE bool has_grain(const LaneShadeConstants& k) { return k.grained; }

constexpr float KEY_LIGHT[3] = {1.0f, 0.965f, 0.91f};
constexpr float FILL_LIGHT[3] = {0.6f, 0.76f, 1.0f};
constexpr float RIM_LIGHT[3] = {0.62f, 0.82f, 1.0f};

// The opaque lit colour (R | G << 8 | B << 16 | 255 << 24) of samples with the
// interpolated normal (nx, ny, nz), not yet normalised, and model-space position q; k is
// ShadeConstants or, for lanes, LaneShadeConstants.
template <bool WIDE = false, class K, class F>
ZINDLE_ALWAYS_INLINE auto shade(const K& k, F nx, F ny, F nz, F qx, F qy, F qz) {
  if (lit_both_sides(k)) {
    const F flip = select<WIDE>(less<WIDE>(nz, 0.0f), F{} - 1.0f, F{} + 1.0f);
    nx *= flip;
    ny *= flip;
    nz *= flip;
  }
  const F len = square_root(nx * nx + ny * ny + nz * nz);
  const auto degenerate = less<WIDE>(len, 1e-9f);
  const F inverse = 1.0f / len;
  nx = select<WIDE>(degenerate, F{} + 0.0f, nx * inverse);
  ny = select<WIDE>(degenerate, F{} + 1.0f, ny * inverse);
  nz = select<WIDE>(degenerate, F{} + 0.0f, nz * inverse);

  const F sky = clamp_unit<WIDE>(0.5f - 0.5f * ny);
  const F ambient = 0.38f + 0.12f * sky;
  const F key = positive<WIDE>(-0.45f * nx - 0.6f * ny + 0.66f * nz);
  const F fill = positive<WIDE>(0.68f * nx - 0.16f * ny + 0.72f * nz);
  const F facing = absolute(nz);
  // Both highlights are scaled by key, so they are exactly 0 wherever key is.
  F spec1 = F{} + 0.0f;
  F spec2 = F{} + 0.0f;
  if (any_lane<WIDE>(greater<WIDE>(key, 0.0f))) {
    const F s = positive<WIDE>(nx * k.half_vector[0] + ny * k.half_vector[1] + nz * k.half_vector[2]);
    const F log_s = log2_approx<WIDE>(s);
    spec1 = exp2_approx<WIDE>(k.power * log_s) * k.power_norm * (1.0f / 64) * key;
    spec2 = exp2_approx<WIDE>(180.0f * log_s) * (188.0f / 64 * 0.055f) * k.clearcoat * key;
  }

  const F rx = 2.0f * facing * nx;
  const F ry = 2.0f * facing * ny;
  const F rz = 2.0f * facing * nz - 1.0f;
  const F u = positive<WIDE>(1.0f - 2.7f * absolute(rx + 0.38f));
  const F v = positive<WIDE>(1.0f - 4.0f * absolute(rx - 0.68f));
  const F w = positive<WIDE>(rz);
  const F u2 = u * u;
  const F v2 = v * v;
  const F env =
      k.env_base + 0.1f * positive<WIDE>(-ry) + 0.32f * (w * w) * (u2 * u2 * u) + 0.16f * w * (v2 * v2 * v2 * v);
  const F away = 1.0f - facing;
  const F away2 = away * away;
  const F rim = away2 * away2 * k.rim_weight;
  F g = F{} + 1.0f;
  if (has_grain(k))
    g = 1.0f + k.grain * sin_approx<WIDE>(71.0f * qx + 43.0f * qy) * sin_approx<WIDE>(83.0f * qz - 31.0f * qy);

  const F reflect = env * k.env_weight + spec1;
  auto packed = bits_of(F{} + 0.0f) | 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const F a = k.base[c] * g;
    const F diffuse = a * k.diffuse_weight * (ambient + (0.88f * KEY_LIGHT[c]) * key + (0.22f * FILL_LIGHT[c]) * fill);
    const F f0 = k.f0_dielectric + k.metallic * a;
    const F value = 1.16f * (diffuse + f0 * reflect + spec2 + RIM_LIGHT[c] * rim);
    packed |= channel_byte<WIDE>(highlight_shoulder<WIDE>(value)) << (8 * c);
  }
  return packed;
}

ZINDLE_ALWAYS_INLINE std::uint32_t shade_sample(const ShadeConstants& k, float nx, float ny, float nz, float qx,
                                                float qy, float qz) {
  return shade<false>(k, nx, ny, nz, qx, qy, qz);
}

}  // namespace zindle::shading

#pragma GCC diagnostic pop
