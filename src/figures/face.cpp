/*
 * Paints faces and mood marks as flat strokes and fills over an already drawn head. Both face
 * functions work alike: they settle the blink and the colour, place each eye on the turned head,
 * add the mouth, and finish with the mood marks. Sines of the yaw shift the features sideways and
 * cosines narrow them. No depth hides a feature here, so each one on the face is skipped once its
 * cosine falls to a small limit. The functions keep no state, so the same arguments give the same
 * picture.
 */
#include "figures/face.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zindle {
namespace {

constexpr float DEGREES = std::numbers::pi_v<float> / 180.0f;
constexpr std::uint32_t WHITE = rgb(0xffffff);
constexpr std::uint32_t SLIT_OUTLINE = rgb(0x4a1410);

// The curve does not reach the control point (cx, cy): when both ends share a height, its middle
// gets halfway there.
void stroke_quad(const DrawTarget& target, float x0, float y0, float cx, float cy, float x1, float y1,
                 const StrokeStyle& style) {
  canvas::Path path;
  canvas::move_to(path, x0, y0);
  canvas::quad_to(path, cx, cy, x1, y1);
  stroke_path(target, path, style);
}

// A small wave: two quadratic curves through (mx, my), half-width w, amplitude h.
void stroke_wave(const DrawTarget& target, float mx, float my, float w, float h, const StrokeStyle& style) {
  canvas::Path path;
  canvas::move_to(path, mx - w, my);
  // The two control points lie on one straight line through (mx, my), so the halves join without a
  // corner. The crest and the trough each reach only h / 2.
  canvas::quad_to(path, mx - w / 2, my - h, mx, my);
  canvas::quad_to(path, mx + w / 2, my + h, mx + w, my);
  stroke_path(target, path, style);
}

// The outline starts at the bottom point, climbs the left side to the notch at the top and returns
// down the mirrored right side. Relative to head_y the bottom is at +6.8 and the notch at -3.6.
// Only w depends on c, so turning narrows the mark without lowering it.
void draw_face_mark(const DrawTarget& target, float head_y, float c, float s, const FaceStyle& style) {
  const float cx = 50 + 15.5f * 0.55f * s;
  const float w = 23 * c * 0.5f * 1.3f;
  const float y0 = head_y - 1.2f;
  canvas::Path path;
  canvas::move_to(path, cx, y0 + 8);
  canvas::cubic_to(path, cx - 1.15f * w, y0 + 1.2f, cx - 0.85f * w, y0 - 7.6f, cx, y0 - 2.4f);
  canvas::cubic_to(path, cx + 0.85f * w, y0 - 7.6f, cx + 1.15f * w, y0 + 1.2f, cx, y0 + 8);
  canvas::close_path(path);
  fill_path(target, path, style.mark_fill);
  // Widths are multiplied by figure_scale here, while coordinates are not. The floor of 1 stops
  // the outline from fading on small figures: at scale 1 the width is 1, not 0.7.
  stroke_path(target, path, {style.mark_outline, std::max(0.7f * target.figure_scale, 1.0f), STROKE_BUTT});
}

// The order of the tests matters: Happy comes before blink, so a happy eye keeps its arc even
// while is_blinking returns true. f narrows the strokes sideways only.
void draw_eye(const DrawTarget& target, Mood mood, bool blink, bool first, float x, float f, float eye_y,
              std::uint32_t colour, const StrokeStyle& stroke) {
  // The floor keeps a dot visible near the edge of the head: at f = 0.2 the resting eye has radius
  // 0.9 instead of 0.36.
  const float size = std::max(f, 0.5f);
  if (mood == Mood::Happy) {
    stroke_quad(target, x - 2.6f * f, eye_y + 1.0f, x, eye_y - 3.16f, x + 2.6f * f, eye_y + 1.0f, stroke);
  } else if (blink) {
    stroke_line(target, x - 2.2f * f, eye_y, x + 2.2f * f, eye_y, stroke);
  } else if (mood == Mood::Error) {
    stroke_line(target, x - 2 * f, eye_y - 1, x + 2 * f, eye_y - 1, stroke);
    eye_dot(target, x, eye_y + 0.8f, size, colour);
  } else if (mood == Mood::Question) {
    // One eye larger and higher: a puzzled look.
    if (first) {
      eye_dot(target, x, eye_y, 1.6f * size, colour);
    } else {
      eye_dot(target, x, eye_y - 0.5f, 2 * size, colour);
    }
  } else if (mood == Mood::Working) {
    // d reverses the slope for the second eye, so on both eyes the end nearer the nose is the
    // higher one.
    const float d = first ? 1.0f : -1.0f;
    stroke_line(target, x - 2.2f * f, eye_y + 1.4f * d, x + 2.2f * f, eye_y - 0.6f * d, stroke);
    eye_dot(target, x, eye_y + 0.4f, 1.1f * size, colour);
  } else {
    eye_dot(target, x, eye_y, 1.8f * size, colour);
  }
}

// The mouth per mood: a smile, a dash, a wave or a frown, measured in face units.
struct MouthMeasures {
  // The half widths are multiplied by the cosine of the yaw when drawn; the lifts, dips and
  // heights are used as they are.
  float smile_half, smile_lift, smile_dip;
  float working_half;
  float wave_half, wave_height;
  float frown_half, frown_drop, frown_rise;
  float rest_half;
};

// The values are matched to the fields by position, and all are floats, so reordering the fields
// would change the mouths without any compile error.
constexpr MouthMeasures FACE_MOUTH{4, 0.6f, 3.4f, 2.8f, 2.8f, 1.5f, 3.2f, 1.4f, 2, 2.4f};
constexpr MouthMeasures VISOR_MOUTH{3.4f, 0.5f, 2.8f, 2.4f, 2.4f, 1.3f, 2.8f, 1.2f, 1.8f, 2};

void draw_mouth(const DrawTarget& target, const MouthMeasures& m, Mood mood, float mx, float my, float c,
                const StrokeStyle& stroke) {
  if (mood == Mood::Happy) {
    // With the FACE_MOUTH numbers the corners sit at my - 0.6 and the control point at my + 3.4,
    // so the middle of the smile is at my + 1.4.
    stroke_quad(target, mx - m.smile_half * c, my - m.smile_lift, mx, my + m.smile_dip, mx + m.smile_half * c,
                my - m.smile_lift, stroke);
  } else if (mood == Mood::Working) {
    stroke_line(target, mx - m.working_half * c, my, mx + m.working_half * c, my, stroke);
  } else if (mood == Mood::Question) {
    stroke_wave(target, mx, my, m.wave_half * c, m.wave_height, stroke);
  } else if (mood == Mood::Error) {
    // The frown turns the smile over: its corners lie below my and its middle rises to my - 0.3
    // with the FACE_MOUTH numbers.
    stroke_quad(target, mx - m.frown_half * c, my + m.frown_drop, mx, my - m.frown_rise, mx + m.frown_half * c,
                my + m.frown_drop, stroke);
  } else {
    stroke_line(target, mx - m.rest_half * c, my, mx + m.rest_half * c, my, stroke);
  }
}

// The tests run in the same order as in draw_eye, so here too a happy eye does not blink.
void draw_visor_eye(const DrawTarget& target, Mood mood, bool blink, bool first, float x, float f, float eye_y,
                    std::uint32_t colour, const StrokeStyle& stroke) {
  // The sign mirrors the tilt. A positive angle lowers the right end, so both slits slope down
  // towards the nose, by 10 degrees at rest and 16 when working.
  const float turn = first ? 1.0f : -1.0f;
  if (mood == Mood::Happy) {
    stroke_quad(target, x - 2.6f * f, eye_y + 0.6f, x, eye_y - 2.4f, x + 2.6f * f, eye_y + 0.6f, stroke);
  } else if (blink) {
    stroke_line(target, x - 2.2f * f, eye_y, x + 2.2f * f, eye_y, stroke);
  } else if (mood == Mood::Error) {
    stroke_line(target, x - 2 * f, eye_y - 0.8f, x + 2 * f, eye_y - 0.8f, stroke);
    fill_circle(target, x, eye_y + 1, std::max(f, 0.5f), colour);
  } else if (mood == Mood::Question) {
    if (first) {
      eye_slit(target, colour, x, eye_y, 2.4f * f, 1.0f, 0);
    } else {
      eye_slit(target, colour, x, eye_y - 0.5f, 2.8f * f, 1.2f, 0);
    }
  } else if (mood == Mood::Working) {
    eye_slit(target, colour, x, eye_y, 2.9f * f, 0.8f, 16 * turn);
  } else {
    eye_slit(target, colour, x, eye_y, 3.2f * f, 1.0f, 10 * turn);
  }
}

void draw_question_mark(const DrawTarget& target, float qx, float qy, std::uint32_t colour) {
  canvas::Path path;
  canvas::move_to(path, qx - 2.9f, qy - 3);
  for (int i = 0; i <= 30; ++i) {
    // The hook is sampled every 8 degrees from 150 down to -90: from the upper left, over the top
    // at qy - 6.6, round the right side and down to (qx, qy - 1). The curves after the loop carry
    // on into the stem.
    const float angle = (150.0f - 240.0f * static_cast<float>(i) / 30.0f) * DEGREES;
    canvas::line_to(path, qx + 2.9f * std::cos(angle), qy - 3.8f - 2.8f * std::sin(angle));
  }
  canvas::quad_to(path, qx + 2.6f, qy - 2.4f, qx, qy - 1.2f);
  canvas::quad_to(path, qx - 0.4f, qy - 0.4f, qx, qy + 1);
  stroke_path(target, path, {colour, 1.9f * target.figure_scale, STROKE_ROUND});
  fill_circle(target, qx, qy + 3.6f, 1.1f, colour);
}

void draw_warning_sign(const DrawTarget& target, float wx, float wy, std::uint32_t colour) {
  const std::array<canvas::Point, 3> triangle{{{wx, wy - 3.2f}, {wx - 3, wy + 2.2f}, {wx + 3, wy + 2.2f}}};
  const StrokeStyle stroke{colour, 1.2f * target.figure_scale, STROKE_BUTT};
  // The nearly clear fill goes down first, so the bar and dot in the same colour still stand out
  // on it.
  draw_polygon(target, triangle, with_alpha(colour, 60), stroke);
  stroke_line(target, wx, wy - 1.2f, wx, wy + 0.6f, stroke);
  fill_circle(target, wx, wy + 1.4f, 0.5f, colour);
}

void draw_sparkle(const DrawTarget& target, float x, float y, std::uint32_t colour) {
  const StrokeStyle stroke{colour, 1.2f * target.figure_scale, STROKE_BUTT};
  stroke_line(target, x - 1.6f, y, x + 1.6f, y, stroke);
  stroke_line(target, x, y - 1.6f, x, y + 1.6f, stroke);
}

}  // namespace

// Facing front, offsets of -0.394 and 0.394 put the eyes at about x = 44.2 and 55.8. As yaw grows,
// the right eye disappears at about 1.10 radians and the left one at about 1.88.
std::optional<EyePlacement> eye_position(float offset, float yaw, float head_radius) {
  const float a = yaw + offset;
  const float f = std::cos(a);
  // Written as a negated test so that a NaN angle also gives no eye.
  if (!(f > 0.08f)) return std::nullopt;
  return EyePlacement{50 + head_radius * 0.98f * std::sin(a), f};
}

void eye_dot(const DrawTarget& target, float x, float y, float r, std::uint32_t colour) {
  // The glow comes first, so the solid dot stays crisp on top of it.
  glow(target, x, y, 2.2f * r, colour, 170);
  fill_circle(target, x, y, r, colour);
}

void eye_slit(const DrawTarget& target, std::uint32_t colour, float x, float y, float half_width, float half_height,
              float angle_degrees) {
  glow(target, x, y, 1.5f * half_width, colour, 90);
  const float c = std::cos(angle_degrees * DEGREES);
  const float s = std::sin(angle_degrees * DEGREES);
  std::array<canvas::Point, 4> corners{
      {{-half_width, -half_height}, {half_width, -half_height}, {half_width, half_height}, {-half_width, half_height}}};
  // The corners are turned about the origin and only then moved to (x, y); the other order would
  // swing the slit around the canvas origin. The new point is built from the old p.x and p.y
  // before p is overwritten.
  for (canvas::Point& p : corners) p = {p.x * c - p.y * s + x, p.x * s + p.y * c + y};
  draw_polygon(target, corners, WHITE, {SLIT_OUTLINE, std::max(0.5f * target.figure_scale, 1.0f), STROKE_BUTT});
}

// The shut phase ends each cycle: at time 3.3 the eyes are shut, at 3.5 the remainder is 0.1 and
// they are open again. Question and Error never blink.
bool is_blinking(Mood mood, double time) {
  return (mood == Mood::Idle || mood == Mood::Working || mood == Mood::Happy) && std::fmod(time, 3.4) > 3.18;
}

void draw_face(const DrawTarget& target, Mood mood, float head_y, double time, float head_sway, float yaw,
               const FaceStyle& style) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  // The mark is drawn before the eyes and mouth, which would otherwise be covered by its fill.
  if (style.face_mark && c > 0.18f) draw_face_mark(target, head_y, c, s, style);

  const bool blink = is_blinking(mood, time);
  const float eye_y = head_y + style.eye_dy + 0.05f * head_sway;
  const std::uint32_t colour = mood == Mood::Error ? style.eye_colour_error : style.eye_colour;
  const StrokeStyle eye_stroke{colour, 1.6f * target.figure_scale, STROKE_ROUND};
  // The first eye is the one on the left when the figure faces front; the eye functions rely on
  // this for slopes and sizes. Each eye is tested alone, so one can remain after the other has
  // turned away.
  for (const bool first : {true, false}) {
    const auto eye = eye_position(first ? -0.394f : 0.394f, yaw);
    if (eye) draw_eye(target, mood, blink, first, eye->x, eye->foreshortening, eye_y, colour, eye_stroke);
  }
  if (c > 0.12f) {
    draw_mouth(target, FACE_MOUTH, mood, 50 + 15.5f * 0.95f * s, head_y + style.mouth_dy, c,
               {colour, 1.3f * target.figure_scale, STROKE_ROUND});
  }
  draw_mood_marks(target, mood, 50, head_y, 15.5f, time, style);
}

void draw_visor_face(const DrawTarget& target, Mood mood, float head_y, double time, float yaw) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  const bool blink = is_blinking(mood, time);
  const float eye_y = head_y + 1.0f;
  const std::uint32_t colour = mood == Mood::Error ? rgb(0xff4d6a) : rgb(0x7de3ff);
  const StrokeStyle eye_stroke{colour, 1.5f * target.figure_scale, STROKE_ROUND};
  for (const bool first : {true, false}) {
    const auto eye = eye_position(first ? -0.344f : 0.344f, yaw, 16.0f);
    if (eye) draw_visor_eye(target, mood, blink, first, eye->x, eye->foreshortening, eye_y, colour, eye_stroke);
  }
  if (c > 0.12f) {
    draw_mouth(target, VISOR_MOUTH, mood, 50 + 16 * 0.95f * s, head_y + 7.6f, c,
               {colour, 1.2f * target.figure_scale, STROKE_ROUND});
  }
  // The marks get the same radius of 16 as the eyes, so they clear this larger head.
  draw_mood_marks(target, mood, 50, head_y, 16, time, ZIVURUDA_FACE);
}

// No yaw is passed in, so the marks stay beside the head while the figure turns. Idle and Working
// draw none.
void draw_mood_marks(const DrawTarget& target, Mood mood, float centre_x, float head_y, float radius, double time,
                     const FaceStyle& style) {
  const float top = head_y - radius;
  if (mood == Mood::Question) {
    // The mark hops up for the first half of every second.
    const float hop = std::fmod(time, 1.0) < 0.5 ? 1.2f : 0.0f;
    // With centre_x 50, head_y 31 and radius 15.5 the mark rests at (69.5, 16.5) and hops to y =
    // 15.3.
    draw_question_mark(target, centre_x + radius + 4, top + 1 - hop, style.question_colour);
  } else if (mood == Mood::Error) {
    draw_warning_sign(target, centre_x - radius - 4, top + 1, style.warning_colour);
  } else if (mood == Mood::Happy) {
    draw_sparkle(target, centre_x - radius - 2, top + 1, style.sparkle_colour);
    draw_sparkle(target, centre_x + radius + 2, top - 2, style.sparkle_colour);
  }
}

}  // namespace zindle
