/*
 * Builds a pet's picture in its own pixmap and hands that to the window. render_pet drives the
 * work: it sizes and clears the frame, takes a pose for the mood, eases the lean from how the
 * window moved, then paints shadow, figure, confetti and overlays, later ones on top. The frame
 * stays in the pet between calls, so present_last_frame can show it again without drawing.
 * Confetti depends on time alone, while the lean carries state from frame to frame.
 */
#include "pets/pet_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "canvas/shapes.h"
#include "figures/pose.h"
#include "model/mood.h"
#include "pets/pet_overlays.h"

namespace zindle {
namespace {

constexpr std::string_view CONFETTI_PALETTE[] = {"#ffd94d", "#ff7ab8", "#6ee7ff", "#9dff6e", "#c89bff", "#ff9d5c"};
constexpr std::uint32_t SHADOW_COLOUR = pack_colour(0x14, 0x32, 0x46, 60);
constexpr StrokeStyle NO_OUTLINE{0, 0, STROKE_NONE};

constexpr double LEAN_MAX_STEP = 0.2;  // seconds of easing per frame at most
constexpr double LEAN_EASING = 0.18;   // seconds
constexpr double LEAN_AMOUNT = 0.85;
constexpr double LEAN_HOLD = 0.6;  // seconds a move keeps the figure leaning
constexpr std::int64_t LEAN_MIN_MOVE = 2;

// The palette is parsed once, on the first call. The parse result is dereferenced unchecked, so
// every palette entry must be a valid hex colour. Indices wrap: 7 gives the second colour.
std::uint32_t palette_colour(int n) {
  static const auto colours = [] {
    std::array<std::uint32_t, std::size(CONFETTI_PALETTE)> parsed{};
    for (std::size_t i = 0; i < parsed.size(); ++i) parsed[i] = *parse_hex_colour(CONFETTI_PALETTE[i]);
    return parsed;
  }();
  return colours[static_cast<std::size_t>(n) % colours.size()];
}

void draw_shadow(canvas::Pixmap& frame, float s, double shift_y) {
  // The ellipse narrows by 2.5 units for each unit of shift_y and stays centred: a shift of 4
  // gives a width of 52.
  const double width = 62 - 2.5 * shift_y;
  const DrawTarget target{frame, canvas::scale(s), 1.0f};
  draw_ellipse(target, static_cast<float>((PET_LOGICAL_WIDTH - width) / 2), 153, static_cast<float>(width), 10.2f,
               SHADOW_COLOUR, NO_OUTLINE);
}

void draw_confetti(const DrawTarget& target, double since_created) {
  for (const ConfettiFlake& flake : confetti_flakes(since_created)) {
    draw_polygon(target, flake.corners, flake.colour, NO_OUTLINE);
  }
}

void present_frame(const PetWindow& pet) {
  platform::present(pet.window.id(), platform::PixelView{pet.frame.pixels.data(), pet.frame.width, pet.frame.height});
}

// Makes the pet's frame a transparent w x h pixmap, reusing its pixels when the size holds.
bool prepare_frame(PetWindow& pet, platform::IntSize size) {
  if (pet.frame.width == size.width && pet.frame.height == size.height) {
    canvas::clear(pet.frame);
    return true;
  }
  auto frame = canvas::create_pixmap(size.width, size.height);
  // The old frame is left as it was, so the caller still has something to present.
  if (!frame) return false;
  pet.frame = std::move(*frame);
  return true;
}

}  // namespace

// Everything comes from n and d, so no flake needs stored state; the products modulo a number only
// scatter sizes, speeds and phases.
std::array<ConfettiFlake, CONFETTI_COUNT> confetti_flakes(double d) {
  std::array<ConfettiFlake, CONFETTI_COUNT> flakes;
  for (int n = 0; n < CONFETTI_COUNT; ++n) {
    const double half = (11 * n % 14) / 10.0 + 1.6;
    const double fall = ((29 * n % 40) / 100.0 + 0.1) * d + (53 * n % 100) / 100.0;
    // fmod keeps the fraction of the fall, which wraps the flake from 102 back to -6. Flake 1 has
    // speed 0.39 and phase 0.53: at 2 seconds the fall is 1.31, so y is 0.31 * 108 - 6, about
    // 27.5.
    const double y = std::fmod(fall, 1.0) * 108 - 6;
    const double sway = std::sin(n + ((13 * n % 20) / 10.0 + 1.5) * d) * ((17 * n % 30) / 10.0 + 2);
    const double x = (37 * n % 100) / 100.0 * 84 + 8 + sway;
    const double angle = ((61 * n % 360) + 120 * d + 15 * n) * std::numbers::pi / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    const double offsets[4][2] = {{-half, -0.6 * half}, {half, -0.6 * half}, {half, 0.6 * half}, {-half, 0.6 * half}};
    ConfettiFlake& flake = flakes[static_cast<std::size_t>(n)];
    for (int i = 0; i < 4; ++i) {
      const double dx = offsets[i][0], dy = offsets[i][1];
      flake.corners[static_cast<std::size_t>(i)] = {static_cast<float>(x + dx * c - dy * s),
                                                    static_cast<float>(y + dx * s + dy * c)};
    }
    flake.colour = palette_colour(n);
  }
  return flakes;
}

double update_lean(LeanState& state, double d, std::optional<platform::IntPoint> position) {
  // The clamp keeps a long pause from finishing the easing in one jump, and a clock step backwards
  // from reversing it.
  const double dt = std::clamp(d - state.last_frame_time, 0.0, LEAN_MAX_STEP);
  state.last_frame_time = d;
  if (position) {
    if (state.last_position) {
      const std::int64_t moved = std::int64_t{position->x} - state.last_position->x;
      if (std::abs(moved) >= LEAN_MIN_MOVE) {
        state.direction = moved > 0 ? 1.0 : -1.0;
        state.direction_time = d;
      }
    }
    // Stored even after a move too small to count, so a drift of one pixel per frame never adds up
    // to a lean.
    state.last_position = position;
  }
  const double target = d - state.direction_time < LEAN_HOLD ? LEAN_AMOUNT * state.direction : 0.0;
  // Exponential easing, so the speed hardly depends on the frame rate: with dt at 0.09 the share
  // is 1 - e^-0.5, about 0.39, and a lean of 0 heading for 0.85 reaches 0.33.
  state.lean += (1 - std::exp(-dt / LEAN_EASING)) * (target - state.lean);
  return state.lean;
}

void render_pet(PetWindow& pet, Clock::time_point now) {
  const platform::IntSize size = platform::client_size(pet.window.id());
  if (size.width > 0 && size.height > 0 && prepare_frame(pet, size)) {
    const double s = size.width / PET_LOGICAL_WIDTH;
    const double d = seconds_between(pet.created_at, now);
    const double m = seconds_between(pet.mood_since, now);

    Pose pose = pose_for_mood(pet.mood, d, m);
    pose.lean = update_lean(pet.lean, d, platform::outer_position(pet.window.id()));
    const auto scale = static_cast<float>(s);
    draw_shadow(pet.frame, scale, pose.shift_y);

    if (pet.skin) {
      pet.skin->before_frame();
      DrawTarget target{pet.frame, figure_transform(scale, pet.skin->x_offset(), pose), FIGURE_SCALE};
      pet.skin->draw(target, figure_mood(pet.mood), pose, d);
      // Drawn with the figure's target, so the flakes share its transform, lean included.
      if (pet.mood == Mood::Done) draw_confetti(target, d);
    }
    draw_overlays(pet, pet.frame, s);
  }
  present_frame(pet);
}

void present_last_frame(const PetWindow& pet) {
  const platform::IntSize size = platform::client_size(pet.window.id());
  if (pet.frame.width == size.width && pet.frame.height == size.height) present_frame(pet);
}

}  // namespace zindle
