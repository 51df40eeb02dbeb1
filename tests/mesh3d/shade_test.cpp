// The lighting model: its constants, the highlight shoulder and its fast functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "mesh3d/shade.h"
#include "mesh3d/stages.h"

namespace zindle::shading {
namespace {

TEST(Shoulder, BrightValuesApproachOneSmoothly) {
  EXPECT_EQ(highlight_shoulder(0.82f), 0.82f);
  EXPECT_EQ(highlight_shoulder(0.5f), 0.5f);
  EXPECT_NEAR(highlight_shoulder(1.0f), 0.9338f, 1e-4f);
  EXPECT_EQ(channel_byte(highlight_shoulder(1.0f)), 238u);
  EXPECT_NEAR(highlight_shoulder(2.0f), 0.9997f, 1e-4f);
  EXPECT_EQ(channel_byte(highlight_shoulder(2.0f)), 255u);
}

TEST(Shoulder, BytesRoundClampAndMapNanToZero) {
  EXPECT_EQ(channel_byte(-1.0f), 0u);
  EXPECT_EQ(channel_byte(0.5f), 128u);
  EXPECT_EQ(channel_byte(7.0f), 255u);
  EXPECT_EQ(channel_byte(std::nanf("")), 0u);
}

TEST(Material, HighlightExponentIsClamped) {
  EXPECT_EQ(shade_constants(0, {0.08f, 0, 0, 0}, false).power, 320.0f);
  EXPECT_EQ(shade_constants(0, {0.01f, 0, 0, 0}, false).power, 320.0f);
  EXPECT_EQ(shade_constants(0, {1.0f, 0, 0, 0}, false).power, 10.0f);
  EXPECT_EQ(shade_constants(0, {3.0f, 0, 0, 0}, false).power, 10.0f);
  const ShadeConstants mid = shade_constants(0, {0.5f, 0, 0, 0}, false);
  EXPECT_FLOAT_EQ(mid.power, 30.0f);
  EXPECT_FLOAT_EQ(mid.power_norm, 38.0f);
}

TEST(FastMath, AgreesWithTheStandardLibrary) {
  for (float x = -126.0f; x < 127.0f; x += 0.0137f) {
    ASSERT_NEAR(exp2_approx(x), std::exp2(x), std::exp2(x) * 4e-7f) << x;
  }
  EXPECT_EQ(exp2_approx(-200.0f), 0.0f);
  EXPECT_EQ(exp2_approx(0.0f), 1.0f);
  for (float x = 1e-30f; x <= 1.0f; x *= 1.0137f) {
    ASSERT_NEAR(log2_approx(x), std::log2(x), 3e-6f * std::max(1.0f, std::fabs(std::log2(x)))) << x;
  }
  EXPECT_EQ(log2_approx(1.0f), 0.0f);
  for (float x = -700.0f; x < 700.0f; x += 0.0731f) {
    ASSERT_NEAR(sin_approx(x), std::sin(x), 3e-7f + std::fabs(x) * 1e-7f) << x;
  }
  // The shader's highlight powers: s^power as exp2(power log2 s).
  const auto pow_approx = [](float s, float power) { return exp2_approx(power * log2_approx(s)); };
  for (const float power : {10.0f, 38.0f, 180.0f, 320.0f}) {
    for (float s = 0.5f; s <= 1.0f; s += 0.0013f) {
      // exp2(power log2 s) carries the rounding of its exponent, power log2 s, into the result;
      // results below the normal range come out as 0.
      const float exponent = std::fabs(power * std::log2(s));
      ASSERT_NEAR(pow_approx(s, power), std::pow(s, power), std::pow(s, power) * (1e-6f + 1.5e-7f * exponent) + 1e-37f)
          << s << "^" << power;
    }
    EXPECT_EQ(pow_approx(0.0f, power), 0.0f);
    EXPECT_EQ(pow_approx(1.0f, power), 1.0f);
  }
}

// The lighting formulas written out plainly in double precision with the standard
// library, as an independent check of the shader's arithmetic.
std::array<int, 3> plain_shade(std::uint32_t colour, const Material& material, bool double_sided, double nx, double ny,
                               double nz, double qx, double qy, double qz) {
  if (double_sided && nz < 0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= len;
  ny /= len;
  nz /= len;
  const double r = std::clamp<double>(material.roughness, 0.08, 1);
  const double power = std::clamp(2 / std::pow(r, 4) - 2, 10.0, 320.0);
  const double sky = std::clamp(0.5 - 0.5 * ny, 0.0, 1.0);
  const double ambient = 0.38 + 0.12 * sky;
  const double key = std::max(0.0, -0.45 * nx - 0.6 * ny + 0.66 * nz);
  const double fill = std::max(0.0, 0.68 * nx - 0.16 * ny + 0.72 * nz);
  const double facing = std::fabs(nz);
  const double h_len = std::sqrt(0.45 * 0.45 + 0.6 * 0.6 + 1.66 * 1.66);
  const double s = std::max(0.0, (-0.45 * nx - 0.6 * ny + 1.66 * nz) / h_len);
  const double spec1 = std::pow(s, power) * (power + 8) / 64 * key;
  const double spec2 = std::pow(s, 180) * 188 / 64 * key * material.clearcoat * 0.055;
  const double rx = 2 * facing * nx, ry = 2 * facing * ny, rz = 2 * facing * nz - 1;
  const double u = std::max(0.0, 1 - 2.7 * std::fabs(rx + 0.38));
  const double v = std::max(0.0, 1 - 4 * std::fabs(rx - 0.68));
  const double w = std::max(0.0, rz);
  const double env = 0.055 + 0.16 * material.metallic + 0.1 * std::max(0.0, -ry) + 0.32 * w * w * std::pow(u, 5) +
                     0.16 * w * std::pow(v, 7);
  const double rim = std::pow(1 - facing, 4) * (0.025 + 0.055 * material.clearcoat);
  const double g = 1 + material.grain * std::sin(71 * qx + 43 * qy) * std::sin(83 * qz - 31 * qy);
  const double key_light[3] = {1.0, 0.965, 0.91}, fill_light[3] = {0.6, 0.76, 1.0}, rim_light[3] = {0.62, 0.82, 1.0};
  std::array<int, 3> bytes{};
  for (int k = 0; k < 3; ++k) {
    const double a = ((colour >> (8 * k)) & 0xFF) / 255.0 * g;
    const double diffuse =
        a * (1 - 0.58 * material.metallic) * (ambient + 0.88 * key * key_light[k] + 0.22 * fill * fill_light[k]);
    const double f0 = 0.055 * (1 - material.metallic) + material.metallic * a;
    double value = 1.16 * (diffuse + f0 * env * (0.45 + 1.25 * material.metallic + 0.35 * material.clearcoat) +
                           f0 * spec1 + spec2 + rim_light[k] * rim);
    if (value > 0.82) value = 0.82 + 0.18 * (1 - std::exp(-(value - 0.82) / 0.18));
    bytes[k] = static_cast<int>(std::clamp(std::clamp(value, 0.0, 1.0) * 255 + 0.5, 0.0, 255.0));
  }
  return bytes;
}

TEST(Shader, MatchesThePlainFormulas) {
  const Material materials[] = {DEFAULT_MATERIAL, METAL, MATTE, GLOSS, CLOTH};
  const std::uint32_t colours[] = {0x9E5F2A, 0x5A3416, 0x1E1107, 0xFFFFFF, 0x3AB2E8};
  const Vec3 normals[] = {{0, 0, 1},      {-0.3f, -0.4f, 0.86f}, {0.7f, 0.1f, 0.7f}, {-0.9f, 0.2f, 0.1f},
                          {0, -1, 0.05f}, {0.2f, 0.9f, 0.3f},    {0.1f, 0.1f, -1},   {-0.27f, -0.36f, 1.0f}};
  int differing = 0;
  int total = 0;
  for (const Material& material : materials) {
    for (const std::uint32_t colour : colours) {
      for (const bool double_sided : {false, true}) {
        const ShadeConstants k = shade_constants(colour, material, double_sided);
        for (const Vec3 n : normals) {
          const std::uint32_t packed = shade_sample(k, n.x, n.y, n.z, 0.3f, -0.7f, 0.5f);
          const auto expected = plain_shade(colour, material, double_sided, n.x, n.y, n.z, 0.3, -0.7, 0.5);
          EXPECT_EQ(packed >> 24, 255u);
          for (int c = 0; c < 3; ++c) {
            const int got = static_cast<int>((packed >> (8 * c)) & 0xFF);
            // Single against double precision may round a byte the other way, never more.
            ASSERT_LE(std::abs(got - expected[c]), 1);
            differing += got != expected[c];
            ++total;
          }
        }
      }
    }
  }
  EXPECT_LT(differing, total / 50);
}

TEST(Shader, DegenerateNormalLightsAsUp) {
  const ShadeConstants k = shade_constants(0x808080, DEFAULT_MATERIAL, false);
  EXPECT_EQ(shade_sample(k, 0, 0, 0, 0, 0, 0), shade_sample(k, 0, 1, 0, 0, 0, 0));
}

// Shades the samples (nx, ny, nz, qx, qy, qz each) with every copy of the batch this
// processor runs and expects each sample's bytes from the single-sample shader.
void expect_batch_matches_single_samples(const ShadeConstants& k, std::array<std::vector<float>, 6> samples) {
  // The batch works in whole lane groups, reading and writing up to a group past the count.
  const std::size_t count = samples[0].size();
  for (auto& attribute : samples) attribute.resize(count + LANES - 1);
  const auto& [nx, ny, nz, qx, qy, qz] = samples;
  for (const InstructionSet set : {InstructionSet::BASELINE, InstructionSet::AVX2, InstructionSet::AVX512}) {
    if (set > instruction_set()) continue;
    SCOPED_TRACE(static_cast<int>(set));
    std::vector<std::uint32_t> out(count + LANES - 1);
    stages_for(set).shade_samples(lane_constants(k), nx.data(), ny.data(), nz.data(), qx.data(), qy.data(), qz.data(),
                                  out.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(out[i], shade_sample(k, nx[i], ny[i], nz[i], qx[i], qy[i], qz[i]))
          << i << ": " << nx[i] << " " << ny[i] << " " << nz[i] << " " << qx[i] << " " << qy[i] << " " << qz[i];
    }
  }
}

TEST(Shader, BatchMatchesSingleSamples) {
  std::array<std::vector<float>, 6> samples;
  for (int i = 0; i < 37; ++i) {
    const float a = static_cast<float>(i) * 0.31f;
    const float values[6] = {std::cos(a), std::sin(a * 1.7f), std::sin(a) - 0.2f, a * 0.1f, -a * 0.05f, 0.3f};
    for (int c = 0; c < 6; ++c) samples[c].push_back(values[c]);
  }
  expect_batch_matches_single_samples(shade_constants(0x2C38D8, METAL, true), samples);
}

// Normals and positions the fill never makes but lanes must still treat as single samples
// do: the lanes' clamps and maxima go through the processor's max and min, whose handling
// of NaN and of signed zeros depends on the order of their operands.
TEST(Shader, BatchMatchesSingleSamplesOnAwkwardValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float values[] = {nan, -nan, inf, -inf, 0.0f, -0.0f, tiny, -tiny, 1e-20f, 0.5f, 1.0f, -1.0f, 3e5f, -7e4f};
  constexpr std::size_t COUNT = std::size(values);
  std::array<std::vector<float>, 6> samples;
  // Every value in every attribute, the others taken from further along the list.
  for (std::size_t i = 0; i < COUNT; ++i) {
    for (std::size_t c = 0; c < 6; ++c) {
      for (std::size_t j = 0; j < 6; ++j) samples[j].push_back(values[j == c ? i : (i + 3 * j + 1) % COUNT]);
    }
  }
  for (const Material& material : {METAL, GLOSS}) {
    for (const bool double_sided : {false, true}) {
      expect_batch_matches_single_samples(shade_constants(0xF0C080, material, double_sided), samples);
    }
  }
}

}  // namespace
}  // namespace zindle::shading
