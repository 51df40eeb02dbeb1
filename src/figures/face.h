// The figures' 2D faces, drawn over the resolved figure, and the mood marks beside the head.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "canvas/shapes.h"
#include "mesh3d/mesh.h"
#include "model/mood.h"

namespace zindle {

struct FaceStyle {
  std::uint32_t mark_fill;
  std::uint32_t mark_outline;
  std::uint32_t eye_colour;
  std::uint32_t eye_colour_error;
  float eye_dy;    // eye height relative to the head centre
  float mouth_dy;  // mouth height relative to the head centre
  std::uint32_t question_colour;
  std::uint32_t warning_colour;
  std::uint32_t sparkle_colour;
  bool face_mark;  // the leaf-shaped mark over the face
};

constexpr FaceStyle ZINDLEMESH_FACE{rgb(0x0a1a30), rgb(0x0d2340), rgb(0x5ff2ff), rgb(0xff9d5c), -1.6f,
                                    7.0f,          rgb(0x5ff2ff), rgb(0xff9d5c), rgb(0x9ff7ff), false};
constexpr FaceStyle DEDOVUREDA_FACE{rgb(0x5a1410), rgb(0x3a2a18), rgb(0xffc93c), rgb(0xff7a4d), 0.2f,
                                    7.2f,          rgb(0xffc93c), rgb(0xff7a4d), rgb(0xffe98a), true};
// zivuruda's eyes and mouth are fixed by draw_visor_face; only its mood-mark colours count.
constexpr FaceStyle ZIVURUDA_FACE{0, 0, 0, 0, 0.0f, 0.0f, rgb(0x7de3ff), rgb(0xff4d6a), rgb(0xc9f4ff), false};

struct EyePlacement {
  float x;
  float foreshortening;  // cos of the eye's angle: the eye's width factor
};

// Where an eye at the angle offset sits on a head of the given radius turned by yaw;
// nothing when it is turned out of sight.
std::optional<EyePlacement> eye_position(float offset, float yaw, float head_radius = 15.5f);

// A glowing round eye.
void eye_dot(const DrawTarget& target, float x, float y, float r, std::uint32_t colour);
// A white slit eye with a glow, turned by angle_degrees.
void eye_slit(const DrawTarget& target, std::uint32_t colour, float x, float y, float half_width, float half_height,
              float angle_degrees);

// Eyes shut for 0.22 s every 3.4 s in the calm moods.
bool is_blinking(Mood mood, double time);

void draw_face(const DrawTarget& target, Mood mood, float head_y, double time, float head_sway, float yaw,
               const FaceStyle& style);
// zivuruda's face: slit eyes on a slightly larger head.
void draw_visor_face(const DrawTarget& target, Mood mood, float head_y, double time, float yaw);
void draw_mood_marks(const DrawTarget& target, Mood mood, float centre_x, float head_y, float radius, double time,
                     const FaceStyle& style);

}  // namespace zindle
