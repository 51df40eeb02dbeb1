// The fast renderer (deferred shading, partial clears, vectorised loops) must give the
// same bytes as the plain renderer of the same rules, frame for frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pose.h"
#include "skins/figure.h"
#include "support/mesh_reference.h"

namespace zindle {
namespace {

// Draws each figure in a table of moods, times, scales and turns, then resolves the recorded draws
// twice, with the fast renderer and with the plain one, and demands equal bytes. Drawing fills the
// fast renderer held in the figure's kit; replay hands the same draws to the plain renderer, so
// both start from one input. The comparison is made over a transparent frame and over a patterned
// one.
struct FrameCase {
  const char* mood;
  double time;
  float scale;
  bool spin;    // turns the figure: yaw = 2 pi 0.22 time
  bool mirror;  // a frame transform with negative sx
};

// Colour bytes change from pixel to pixel, wrapping at 256, and alpha is 255 at pixels 0, 3, 6 and
// so on but 128 elsewhere, so blending meets both opaque and half-transparent ground.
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

// Expects two pixmaps of one size, since the loop runs over a's length and indexes b with it.
std::size_t differing_bytes(const canvas::Pixmap& a, const canvas::Pixmap& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

TEST(FastRenderer, MatchesThePlainRendererOnFigureFrames) {
  const FrameCase cases[] = {
      {"idle", 0.0, 1.0f, false, false},     {"idle", 3.3, 2.0f, false, false},
      {"working", 0.7, 1.0f, false, false},  {"working", 2.1, 2.0f, false, true},
      {"question", 0.4, 1.0f, false, true},  {"question", 1.9, 2.0f, false, false},
      {"error", 0.2, 1.0f, false, false},    {"error", 5.0, 2.0f, false, true},
      {"happy", 0.275, 1.0f, false, false},  {"done", 1.1, 2.0f, false, false},
      {"sneaky", 0.9, 1.0f, false, true},    {"idle", 1.0, 1.0f, true, false},
      {"working", 1.8, 2.0f, true, false},   {"idle", 2.6, 1.0f, true, true},
      {"happy", 3.9, 2.0f, true, true},      {"question", 0.3, 1.5f, false, false},
  };
  reference::Renderer plain;
  for (const char* name : {"zindlemesh", "dedovureda", "zivuruda"}) {
    // Both figures serve all the cases, so frames of different sizes pass through the same
    // renderers and leftovers of an earlier frame would show as differing bytes.
    const auto figure = create_skin(name, false);
    const auto spinning = create_skin(name, true);
    for (const FrameCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.mood + " t=" + std::to_string(c.time) + " s=" + std::to_string(c.scale) +
                   (c.spin ? " turned" : "") + (c.mirror ? " mirrored" : ""));
      KitFigure& skin = dynamic_cast<KitFigure&>(c.spin ? *spinning : *figure);
      const auto width = static_cast<std::int32_t>(std::ceil(170 * c.scale));
      const auto height = static_cast<std::int32_t>(std::ceil(192 * c.scale));
      canvas::Pixmap frame = *canvas::create_pixmap(width, height);
      const Pose pose = pose_for_mood(c.mood, c.time, c.time);
      Transform2 transform = figure_transform(c.scale, skin.x_offset(), pose);
      // The matrix maps x to width - x: in a frame 170 wide, 20 becomes 150.
      if (c.mirror) transform = canvas::multiply({-1, 0, 0, 1, static_cast<float>(width), 0}, transform);
      DrawTarget target{frame, transform, FIGURE_SCALE};
      skin.draw(target, figure_mood(c.mood), pose, c.time);

      const MeshRenderer& fast = skin.kit().renderer;
      reference::replay(fast, plain);
      // Two empty frames would also be equal, so the figure must really have drawn something.
      ASSERT_GT(fast.draws.size(), 20u);
      for (const bool over_background : {false, true}) {
        canvas::Pixmap expected = over_background ? background(width, height) : *canvas::create_pixmap(width, height);
        // Copied before either renderer resolves, so both blend onto the same bytes.
        canvas::Pixmap actual = expected;
        reference::resolve(plain, expected);
        resolve(skin.kit().renderer, actual);
        ASSERT_EQ(differing_bytes(actual, expected), 0u) << (over_background ? "over a background" : "transparent");
      }
    }
  }
}

}  // namespace
}  // namespace zindle
