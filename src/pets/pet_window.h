// One pet: the record of its session and its borderless, always-on-top window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "canvas/pixmap.h"
#include "figures/figure.h"
#include "model/mood.h"
#include "platform/owned_window.h"
#include "platform/platform.h"
#include "text/text_layer.h"

namespace zindle {

using Clock = platform::Clock;

class TaskCount;  // sessions/background_tasks.h

constexpr double FOLLOW_DELAY_SECONDS = 4.0;

struct PointF {
  double x = 0;
  double y = 0;
};

// How far the drawn figure leans while its window moves sideways.
struct LeanState {
  double lean = 0;
  double direction = 0;
  double direction_time = -10.0;  // long ago, so a new pet does not lean
  double last_frame_time = 0;
  std::optional<platform::IntPoint> last_position;
};

struct PetWindow {
  std::string session_id;
  std::string skin_id;
  Mood mood = Mood::Idle;
  std::string prompt_title;  // at most 12 characters of the first prompt
  canvas::Pixmap frame;      // the last frame
  std::optional<std::string> ai_title;
  std::optional<std::string> notice;
  Clock::time_point notice_since{};
  std::optional<std::string> transcript_path;  // kept while the mood is "sneaky"
  // A count of running background tasks under way, worked through a slice per
  // housekeeping pass, and the transcript it reads.
  std::shared_ptr<TaskCount> task_count;
  std::string counted_transcript;
  std::optional<TextLayer> bubble_layer;
  std::optional<TextLayer> title_layer;
  Clock::time_point mood_since{};
  Clock::time_point created_at{};
  Clock::time_point sneaky_checked_at{};
  // The pixels on screen are kept by the platform behind platform::present.
  OwnedWindow window;
  std::unique_ptr<Skin> skin;
  PointF grab_offset;  // cursor minus window position when a drag began, physical pixels
  double follow_delay = FOLLOW_DELAY_SECONDS;
  LeanState lean;
  bool bubble_on = true;
  bool dragging = false;
  bool hovered = false;
  std::optional<int> hovered_button;  // 0..3
  bool stay_put = false;
  // Where the window was when it was hidden for a fullscreen window; absent while shown.
  std::optional<platform::IntRect> stepped_aside;

  // A hidden pet window at `position` (physical pixels) with its record in the initial
  // state; nothing when the platform cannot make the window.
  static std::optional<PetWindow> create(std::string session_id, std::string skin_id, platform::IntPoint position,
                                         Clock::time_point now);
};

// The time from one instant to a later one, in seconds.
double seconds_between(Clock::time_point from, Clock::time_point to);
// The same in whole milliseconds, truncated.
long long milliseconds_between(Clock::time_point from, Clock::time_point to);

// f64 to i32: truncated towards zero, clamped to the i32 range, NaN as 0.
std::int32_t saturating_i32(double value);

// Moves the window to the physical screen position without resizing, activating or
// restacking it; nothing happens when the window is already at that integer position.
void move_to(const PetWindow& pet, double x, double y);

// (cursor - window position) / scale factor, in logical pixels; nothing when the window's
// position cannot be read.
std::optional<PointF> local_position(const PetWindow& pet, platform::IntPoint cursor);

}  // namespace zindle
