// The renderer's lighting model: a fixed studio rig evaluated for one visible sample.
//
// Written as branch-free float arithmetic so that the compiler can vectorise a loop of it;
// the transcendental functions are our own polynomials for the same reason (libm calls
// stop vectorisation). They agree with libm to a few units in the last place.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mesh3d.h"

// Hot loops get an AVX2 copy picked at load time where the platform supports it (ifunc);
// the baseline copy runs anywhere.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ZINDLE_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define ZINDLE_MULTIVERSION
#endif

// The shader must be inlined into its loop for the loop to vectorise.
#define ZINDLE_ALWAYS_INLINE [[gnu::always_inline]] inline

namespace zindle::shading {

// Adding and removing 1.5 x 2^23 rounds to the nearest integer for |x| < 2^22; the low
// mantissa bits of the sum hold that integer in two's complement.
constexpr float ROUNDING_MAGIC = 12582912.0f;
constexpr float LOG2_E = 1.44269504088896341f;

ZINDLE_ALWAYS_INLINE float exp2_approx(float x) {
  x = x < -127.0f ? -127.0f : (x > 127.0f ? 127.0f : x);
  const float shifted = x + ROUNDING_MAGIC;
  const float k = shifted - ROUNDING_MAGIC;
  const float f = x - k;
  const std::int32_t exponent =
      static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(shifted) - std::bit_cast<std::uint32_t>(ROUNDING_MAGIC));
  // Taylor series of e^(f ln 2) for |f| <= 0.5; the error is below 3e-9.
  const float p =
      ((((((1.525273353e-5f * f + 1.540353040e-4f) * f + 1.333355815e-3f) * f + 9.618129108e-3f) * f +
         5.550410866e-2f) * f + 2.402265070e-1f) * f + 6.931471806e-1f) * f + 1.0f;
  // 2^-127 comes out as 0, which keeps denormals (and their slow arithmetic) away.
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(exponent + 127) << 23);
  return p * scale;
}

// For x >= 0; 0 and denormals give about -127, which exp2_approx turns back into 0.
ZINDLE_ALWAYS_INLINE float log2_approx(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  float exponent = static_cast<float>(static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 127);
  float m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
  const bool high = m > 1.41421356f;
  m = high ? m * 0.5f : m;
  exponent = high ? exponent + 1.0f : exponent;
  // ln m = 2 atanh(t) with t = (m - 1) / (m + 1), |t| <= 0.172.
  const float t = (m - 1.0f) / (m + 1.0f);
  const float t2 = t * t;
  const float series = (((t2 * (1.0f / 9) + 1.0f / 7) * t2 + 1.0f / 5) * t2 + 1.0f / 3) * t2 + 1.0f;
  return exponent + 2.0f * t * series * LOG2_E;
}

// base^power for base in [0, 1] and power >= 1.
ZINDLE_ALWAYS_INLINE float pow_approx(float base, float power) { return exp2_approx(power * log2_approx(base)); }

ZINDLE_ALWAYS_INLINE float sin_approx(float x) {
  const float shifted = x * 0.636619772f + ROUNDING_MAGIC;
  const float k = shifted - ROUNDING_MAGIC;
  const std::uint32_t quadrant = std::bit_cast<std::uint32_t>(shifted);
  // pi/2 in three parts, so that k times each of the first two is exact.
  const float r = ((x - k * 1.5703125f) - k * 4.837512969970703125e-4f) - k * 7.54978995489188216e-8f;
  const float z = r * r;
  const float s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
  const float c = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
                  0.5f * z + 1.0f;
  const float v = (quadrant & 1u) ? c : s;
  return (quadrant & 2u) ? -v : v;
}

// max(0, x) in a form the vectoriser takes; NaN gives 0.
ZINDLE_ALWAYS_INLINE float positive(float x) { return x > 0.0f ? x : 0.0f; }

// Bright values approach 1 smoothly instead of clipping.
ZINDLE_ALWAYS_INLINE float highlight_shoulder(float value) {
  const float eased = 0.82f + 0.18f * (1.0f - exp2_approx(-(value - 0.82f) / 0.18f * LOG2_E));
  return value > 0.82f ? eased : value;
}

// NaN gives 0.
ZINDLE_ALWAYS_INLINE std::uint32_t channel_byte(float value) {
  value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  float scaled = value * 255.0f + 0.5f;
  scaled = scaled > 255.0f ? 255.0f : scaled;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
}

ShadeConstants shade_constants(std::uint32_t colour, const Material& material, bool double_sided);

constexpr float KEY_LIGHT[3] = {1.0f, 0.965f, 0.91f};
constexpr float FILL_LIGHT[3] = {0.6f, 0.76f, 1.0f};
constexpr float RIM_LIGHT[3] = {0.62f, 0.82f, 1.0f};

// The opaque lit colour (R | G << 8 | B << 16 | 255 << 24) of a sample with the interpolated
// normal (nx, ny, nz), not yet normalised, and model-space position (qx, qy, qz).
ZINDLE_ALWAYS_INLINE std::uint32_t shade_sample(const ShadeConstants& k, float nx, float ny, float nz, float qx, float qy,
                                  float qz) {
  // Every value is computed before it is selected: a division or comparison that is only
  // reached on one branch would keep the loop from vectorising.
  const float flip = ((k.double_sided != 0.0f) & (nz < 0.0f)) ? -1.0f : 1.0f;
  nx *= flip;
  ny *= flip;
  nz *= flip;
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  const bool degenerate = len < 1e-9f;
  const float ux = nx / len;
  const float uy = ny / len;
  const float uz = nz / len;
  nx = degenerate ? 0.0f : ux;
  ny = degenerate ? 1.0f : uy;
  nz = degenerate ? 0.0f : uz;

  const float sky_raw = 0.5f - 0.5f * ny;
  const float sky = sky_raw < 0.0f ? 0.0f : (sky_raw > 1.0f ? 1.0f : sky_raw);
  const float ambient = 0.38f + 0.12f * sky;
  const float key = positive(-0.45f * nx - 0.6f * ny + 0.66f * nz);
  const float fill = positive(0.68f * nx - 0.16f * ny + 0.72f * nz);
  const float facing = std::fabs(nz);
  const float s = positive(nx * k.half_vector[0] + ny * k.half_vector[1] + nz * k.half_vector[2]);
  const float log_s = log2_approx(s);
  const float spec1 = exp2_approx(k.power * log_s) * k.power_norm * (1.0f / 64) * key;
  const float spec2 = exp2_approx(180.0f * log_s) * 188.0f * (1.0f / 64) * key * k.clearcoat * 0.055f;

  const float rx = 2.0f * facing * nx;
  const float ry = 2.0f * facing * ny;
  const float rz = 2.0f * facing * nz - 1.0f;
  const float u = positive(1.0f - 2.7f * std::fabs(rx + 0.38f));
  const float v = positive(1.0f - 4.0f * std::fabs(rx - 0.68f));
  const float w = positive(rz);
  const float u2 = u * u;
  const float v2 = v * v;
  const float env = k.env_base + 0.1f * positive(-ry) + 0.32f * (w * w) * (u2 * u2 * u) +
                    0.16f * w * (v2 * v2 * v2 * v);
  const float away = 1.0f - facing;
  const float away2 = away * away;
  const float rim = away2 * away2 * k.rim_weight;
  const float g = 1.0f + k.grain * sin_approx(71.0f * qx + 43.0f * qy) * sin_approx(83.0f * qz - 31.0f * qy);

  const auto channel = [&](int c) {
    const float a = k.base[c] * g;
    const float diffuse = a * k.diffuse_weight * (ambient + 0.88f * key * KEY_LIGHT[c] + 0.22f * fill * FILL_LIGHT[c]);
    const float f0 = k.f0_dielectric + k.metallic * a;
    const float value = 1.16f * (diffuse + f0 * env * k.env_weight + f0 * spec1 + spec2 + RIM_LIGHT[c] * rim);
    return channel_byte(highlight_shoulder(value));
  };
  return channel(0) | channel(1) << 8 | channel(2) << 16 | 0xFF000000u;
}

// shade_sample over arrays of samples that share one draw.
void shade_samples(const ShadeConstants& k, const float* nx, const float* ny, const float* nz, const float* qx,
                   const float* qy, const float* qz, std::uint32_t* out, std::size_t count);

}  // namespace zindle::shading
