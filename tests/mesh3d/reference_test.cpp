// The fast renderer (deferred shading, partial clears, vectorised loops) must give the
// same bytes as the plain renderer of the same rules, frame for frame.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "figures/figure_kit.h"
#include "figures/pose.h"
#include "mesh3d/stages.h"
#include "support/mesh_reference.h"

namespace zindle {
namespace {

struct FrameCase {
  Mood mood;
  double time;
  float scale;
  bool spin;    // turns the figure: yaw = 2 pi 0.22 time
  bool mirror;  // a frame transform with negative sx
};

canvas::Pixmap background(std::int32_t width, std::int32_t height) {
  canvas::Pixmap pixmap = *canvas::create_pixmap(width, height);
  for (std::size_t i = 0; i < pixmap.pixels.size(); i += 4) {
    pixmap.pixels[i] = static_cast<std::uint8_t>(i * 7);
    pixmap.pixels[i + 1] = static_cast<std::uint8_t>(i / 3);
    pixmap.pixels[i + 2] = 90;
    pixmap.pixels[i + 3] = (i / 4) % 3 == 0 ? 255 : 128;
  }
  return pixmap;
}

// Every test runs once with each copy of the hot loops that this processor runs.
class FastRenderer : public ::testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override { limit_instruction_set(GetParam()); }
  void TearDown() override { limit_instruction_set(InstructionSet::AVX512); }
};

std::vector<InstructionSet> copies_run_here() {
  std::vector<InstructionSet> sets;
  for (const InstructionSet set : {InstructionSet::BASELINE, InstructionSet::AVX2, InstructionSet::AVX512}) {
    if (set <= instruction_set()) sets.push_back(set);
  }
  return sets;
}

std::string copy_name(const ::testing::TestParamInfo<InstructionSet>& info) {
  constexpr const char* NAMES[] = {"baseline", "avx2", "avx512"};
  return NAMES[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Copies, FastRenderer, ::testing::ValuesIn(copies_run_here()), copy_name);

std::size_t differing_bytes(const canvas::Pixmap& a, const canvas::Pixmap& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

TEST_P(FastRenderer, MatchesThePlainRendererOnFigureFrames) {
  const FrameCase cases[] = {
      {Mood::Idle, 0.0, 1.0f, false, false},    {Mood::Idle, 3.3, 2.0f, false, false},
      {Mood::Working, 0.7, 1.0f, false, false}, {Mood::Working, 2.1, 2.0f, false, true},
      {Mood::Question, 0.4, 1.0f, false, true}, {Mood::Question, 1.9, 2.0f, false, false},
      {Mood::Error, 0.2, 1.0f, false, false},   {Mood::Error, 5.0, 2.0f, false, true},
      {Mood::Happy, 0.275, 1.0f, false, false}, {Mood::Done, 1.1, 2.0f, false, false},
      {Mood::Sneaky, 0.9, 1.0f, false, true},   {Mood::Idle, 1.0, 1.0f, true, false},
      {Mood::Working, 1.8, 2.0f, true, false},  {Mood::Idle, 2.6, 1.0f, true, true},
      {Mood::Happy, 3.9, 2.0f, true, true},     {Mood::Question, 0.3, 1.5f, false, false},
  };
  reference::Renderer plain;
  for (const char* name : {"zindlemesh", "dedovureda", "zivuruda"}) {
    const auto figure = create_skin(name, false);
    const auto spinning = create_skin(name, true);
    for (const FrameCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + std::string(mood_name(c.mood)) + " t=" + std::to_string(c.time) +
                   " s=" + std::to_string(c.scale) + (c.spin ? " turned" : "") + (c.mirror ? " mirrored" : ""));
      KitFigure& skin = dynamic_cast<KitFigure&>(c.spin ? *spinning : *figure);
      const auto width = static_cast<std::int32_t>(std::ceil(170 * c.scale));
      const auto height = static_cast<std::int32_t>(std::ceil(192 * c.scale));
      canvas::Pixmap frame = *canvas::create_pixmap(width, height);
      const Pose pose = pose_for_mood(c.mood, c.time, c.time);
      Transform2 transform = figure_transform(c.scale, skin.x_offset(), pose);
      if (c.mirror) transform = canvas::multiply({-1, 0, 0, 1, static_cast<float>(width), 0}, transform);
      DrawTarget target{frame, transform, FIGURE_SCALE};
      skin.draw(target, figure_mood(c.mood), pose, c.time);

      const MeshRenderer& fast = skin.kit().renderer;
      reference::replay(fast, plain);
      ASSERT_GT(fast.draws.size(), 20u);
      for (const bool over_background : {false, true}) {
        canvas::Pixmap expected = over_background ? background(width, height) : *canvas::create_pixmap(width, height);
        canvas::Pixmap actual = expected;
        reference::resolve(plain, expected);
        resolve(skin.kit().renderer, actual);
        ASSERT_EQ(differing_bytes(actual, expected), 0u) << (over_background ? "over a background" : "transparent");
      }
    }
  }
}

// Random triangles, many of them slivers and some far larger than the frame, lit and unlit,
// one- and double-sided, with depths that often tie: the fast fill narrows each row to where
// the triangle can be, and must still agree with testing every sample of the box.
TEST_P(FastRenderer, MatchesThePlainRendererOnRandomTriangles) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> coordinate(-20.0f, 140.0f);
  std::uniform_real_distribution<float> nudge(-0.02f, 0.02f);
  std::uniform_int_distribution<int> depth(0, 3);
  MeshRenderer fast;
  reference::Renderer plain;
  std::vector<Mesh> meshes(60);
  for (int frame_index = 0; frame_index < 40; ++frame_index) {
    SCOPED_TRACE("frame " + std::to_string(frame_index));
    const Transform2 transform{0.75f, 0.1f, -0.05f, 0.8f, 3.0f, 5.0f};
    begin_frame(fast, 96, 80, transform);
    reference::begin_frame(plain, 96, 80, transform);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
      Mesh& mesh = meshes[m];
      const Vec3 a{coordinate(random), coordinate(random), static_cast<float>(depth(random))};
      Vec3 b{coordinate(random), coordinate(random), static_cast<float>(depth(random))};
      Vec3 c{coordinate(random), coordinate(random), static_cast<float>(depth(random))};
      if (m % 3 == 0) c = a + (b - a) * 0.37f + Vec3{nudge(random), nudge(random), 0};  // a sliver
      if (m % 7 == 0) b = {a.x + 400.0f, a.y - 3.0f, a.z};                              // far off the frame
      mesh.positions = {a, b, c};
      mesh.normals = {normalise({0.1f, -0.3f, 1}), normalise({-0.4f, 0.2f, 1}), normalise({0.3f, 0.5f, 0.8f})};
      mesh.triangles = {{0, 1, 2}};
      const bool unlit = m % 4 == 1;
      const bool double_sided = m % 2 == 0;
      const std::uint32_t colour = 0x204060u + static_cast<std::uint32_t>(m) * 0x030507u;
      draw_mesh(fast, mesh, Transform3{}, colour, METAL, unlit, double_sided, 0.0f);
      reference::draw_mesh(plain, mesh, Transform3{}, colour, METAL, unlit, double_sided, 0.0f);
    }
    canvas::Pixmap expected = background(96, 80);
    canvas::Pixmap actual = expected;
    reference::resolve(plain, expected);
    resolve(fast, actual);
    for (std::uint32_t y = 0; y < fast.height; ++y) {
      for (std::uint32_t x = 0; x < fast.width; ++x) {
        ASSERT_EQ(sample_part_id(fast, x, y), plain.part_ids[y * plain.width + x]) << x << ", " << y;
      }
    }
    ASSERT_EQ(differing_bytes(actual, expected), 0u);
  }
}

// A strip of 19 vertices (two groups of eight for the vertex stage's lanes, then a rest
// done one by one) whose normals include zero and tiny ones, under a skewed placement: every
// vertex must come out as the plain renderer projects and normalises it.
TEST_P(FastRenderer, MatchesThePlainRendererOnEveryVertexOfAStrip) {
  Mesh strip;
  for (int i = 0; i < 19; ++i) {
    strip.positions.push_back({4.0f * static_cast<float>(i / 2), 10.0f + 9.0f * static_cast<float>(i % 2), 0.3f * i});
    const float tiny = i % 5 == 0 ? 0.0f : (i % 5 == 1 ? 1e-10f : 1.0f);
    strip.normals.push_back({0.2f * tiny * (i % 3), -0.5f * tiny, tiny});
  }
  for (std::uint32_t i = 0; i + 2 < 19; ++i) strip.triangles.push_back({i, i + 1 + i % 2, i + 2 - i % 2});
  Transform3 placement = compose(rotation_y(0.4f), scaling(1.1f, 0.9f, 1.3f));
  placement.t = {3.0f, 2.0f, 1.0f};
  const Transform2 transform{0.9f, 0.05f, -0.1f, 0.85f, 4.0f, 6.0f};
  MeshRenderer fast;
  reference::Renderer plain;
  begin_frame(fast, 48, 40, transform);
  reference::begin_frame(plain, 48, 40, transform);
  draw_mesh(fast, strip, placement, 0x3070C0u, DEFAULT_MATERIAL, false, true, 0.25f);
  reference::draw_mesh(plain, strip, placement, 0x3070C0u, DEFAULT_MATERIAL, false, true, 0.25f);
  canvas::Pixmap expected = background(48, 40);
  canvas::Pixmap actual = expected;
  reference::resolve(plain, expected);
  resolve(fast, actual);
  EXPECT_EQ(differing_bytes(actual, expected), 0u);
  EXPECT_GT(differing_bytes(actual, background(48, 40)), 200u);
}

// Past 65534 draws every part id is 65535, so two parts side by side no longer shade each
// other where they meet; the fast resolve compares draws and must see them as one part.
TEST_P(FastRenderer, MatchesThePlainRendererPastTheLastPartId) {
  const auto rectangle = [](float x0, float x1, float z) {
    Mesh mesh;
    mesh.positions = {{x0, 4, z}, {x1, 4, z}, {x1, 36, z}, {x0, 36, z}};
    mesh.normals.assign(4, {0, 0, 1});
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    return mesh;
  };
  const Mesh nothing;
  const Mesh low = rectangle(4, 24, 0);
  const Mesh high = rectangle(24, 44, 6);
  const Transform2 transform{1, 0, 0, 1, 0, 0};
  MeshRenderer fast;
  reference::Renderer plain;
  begin_frame(fast, 48, 40, transform);
  reference::begin_frame(plain, 48, 40, transform);
  for (int i = 0; i < 65534; ++i) {
    draw_mesh_default(fast, nothing, Transform3{}, 0, true, 0.0f);
    reference::draw_mesh(plain, nothing, Transform3{}, 0, DEFAULT_MATERIAL, false, true, 0.0f);
  }
  for (const Mesh* mesh : {&low, &high}) {
    draw_mesh_default(fast, *mesh, Transform3{}, 0x808080u, true, 0.0f);
    reference::draw_mesh(plain, *mesh, Transform3{}, 0x808080u, DEFAULT_MATERIAL, false, true, 0.0f);
  }
  canvas::Pixmap expected = background(48, 40);
  canvas::Pixmap actual = expected;
  reference::resolve(plain, expected);
  resolve(fast, actual);
  EXPECT_EQ(differing_bytes(actual, expected), 0u);
}

}  // namespace
}  // namespace zindle
