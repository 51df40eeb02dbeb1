/*
 * Stands in for a window system entirely in memory: windows are map entries, input and monitors
 * are scripted values, and outward actions such as opening a URL are only recorded. The platform
 * functions and the test controls work on the same single state, so what one side sets the other
 * reads at once. The event loop delivers queued events, lets the handler do its periodic work,
 * then sleeps until the requested deadline. Nothing is locked, so concurrent use needs outside
 * synchronisation.
 */
#include <cmath>
#include <deque>
#include <map>
#include <thread>
#include <utility>

#include "platform/headless/headless.h"

namespace zindle::platform {
namespace {

// Holds the id, not a pointer, so an event can still be delivered after its window was destroyed.
struct QueuedEvent {
  WindowId window;
  WindowEvent event;
};

// The initialisers here are the state that reset restores, so a new field needs its starting value
// here.
struct HeadlessState {
  std::map<WindowId, headless::HeadlessWindow> windows;
  // Counts up without reusing ids of destroyed windows; only a reset starts again at 1.
  WindowId next_window = 1;
  int failing_creations = 0;
  double new_window_scale = 1.0;
  std::optional<IntPoint> cursor = IntPoint{0, 0};
  bool left_down = false;
  bool right_down = false;
  std::vector<Monitor> monitors{Monitor{IntRect{0, 0, 1920, 1080}, true, 96.0}};
  std::vector<IntRect> fullscreen;
  bool tray = false;
  TrayImage tray_image;
  std::string tray_tooltip;
  std::optional<IntRect> tray_rect;
  std::deque<TrayClick> tray_clicks;
  std::deque<QueuedEvent> events;
  std::optional<Clock::time_point> deadline;
  bool exit = false;
  std::string clipboard;
  bool autostart = false;
  std::vector<std::string> urls;
};

HeadlessState& state() {
  // Built on first use, so it is ready even when called during static initialisation.
  static HeadlessState instance;
  return instance;
}

// Null for an unknown id, which turns most window calls into no-ops. The pointer survives the
// creation of other windows, since map nodes do not move, but not the destruction of its own.
headless::HeadlessWindow* find(WindowId window) {
  auto found = state().windows.find(window);
  return found == state().windows.end() ? nullptr : &found->second;
}

}  // namespace

bool initialize(std::string&) { return true; }
void shutdown() {}

std::optional<WindowId> create_window(const WindowSpec& spec) {
  HeadlessState& s = state();
  // A scripted failure uses up one count but no id: after asking for two failures, the third
  // creation succeeds with the id the first would have had.
  if (s.failing_creations > 0) {
    --s.failing_creations;
    return std::nullopt;
  }
  WindowId id = s.next_window++;
  headless::HeadlessWindow& window = s.windows[id];
  window.spec = spec;
  window.position = spec.position;
  // Copied at creation, so changing the default scale later leaves existing windows alone.
  window.scale = s.new_window_scale;
  return id;
}

void show_window(WindowId window) {
  if (auto* w = find(window)) w->visible = true;
}

void hide_window(WindowId window) {
  if (auto* w = find(window)) w->visible = false;
}

void destroy_window(WindowId window) { state().windows.erase(window); }

void apply_pet_styles(WindowId window) {
  if (auto* w = find(window)) ++w->styles_applied;
}

void move_window(WindowId window, IntPoint position) {
  if (auto* w = find(window)) {
    w->position = position;
    ++w->move_count;
    ++w->redraws_requested;
  }
}

std::optional<IntPoint> outer_position(WindowId window) {
  if (auto* w = find(window)) return w->position;
  return std::nullopt;
}

IntSize client_size(WindowId window) {
  auto* w = find(window);
  if (!w) return {};
  // Rounds partial pixels up: 101 logical at scale 1.25 is 126.25, so 127.
  auto physical = [&](double logical) { return static_cast<std::int32_t>(std::ceil(logical * w->scale)); };
  return {physical(w->spec.logical_width), physical(w->spec.logical_height)};
}

double scale_factor(WindowId window) {
  auto* w = find(window);
  return w ? w->scale : 1.0;
}

void present(WindowId window, PixelView frame) {
  auto* w = find(window);
  // A rejected frame leaves the previous picture and the count untouched.
  if (!w || frame.width < 1 || frame.height < 1 || !frame.rgba) return;
  // The cast comes first so that the product is computed in size_t. Rows are taken as tightly
  // packed, four bytes a pixel: 200 x 100 is 80000 bytes.
  const std::size_t bytes = static_cast<std::size_t>(frame.width) * frame.height * 4;
  w->frame.assign(frame.rgba, frame.rgba + bytes);
  w->frame_width = frame.width;
  w->frame_height = frame.height;
  ++w->present_count;
}

void set_cursor_shape(WindowId window, CursorShape shape) {
  if (auto* w = find(window)) w->cursor = shape;
}

void run_event_loop(EventHandler& handler) {
  HeadlessState& s = state();
  // Cleared before resumed(), so a request left from an earlier run is forgotten while one made in
  // resumed() still ends this run.
  s.exit = false;
  handler.resumed();
  while (!s.exit) {
    while (!s.events.empty() && !s.exit) {
      // Copied and removed before the call, so the handler may post further events; those are
      // delivered in this same inner loop, before about_to_wait. After an exit request the
      // remaining events stay queued.
      QueuedEvent queued = s.events.front();
      s.events.pop_front();
      handler.window_event(queued.window, queued.event);
    }
    if (s.exit) break;
    handler.about_to_wait();
    if (s.exit) break;
    // The deadline stays set until replaced; one already past goes straight to the next round.
    // Posting an event does not cut the sleep short.
    if (s.deadline) std::this_thread::sleep_until(*s.deadline);
  }
}

void wait_until(Clock::time_point deadline) { state().deadline = deadline; }
void request_exit() { state().exit = true; }

std::optional<IntPoint> cursor_position() { return state().cursor; }

bool mouse_button_down(MouseButton button) {
  if (button == MouseButton::Left) return state().left_down;
  if (button == MouseButton::Right) return state().right_down;
  return false;
}

std::vector<Monitor> monitors() { return state().monitors; }
std::vector<IntRect> fullscreen_monitors() { return state().fullscreen; }

bool create_tray(const TrayImage& image, const std::string& tooltip) {
  state().tray = true;
  state().tray_image = image;
  state().tray_tooltip = tooltip;
  return true;
}
void set_tray_image(const TrayImage& image) {
  if (state().tray) state().tray_image = image;
}
// Only the flag changes: picture, tooltip and scripted rectangle are kept, but the rectangle is
// not reported until a tray is created again.
void destroy_tray() { state().tray = false; }
std::optional<IntRect> tray_rect() { return state().tray ? state().tray_rect : std::nullopt; }

std::optional<TrayClick> next_tray_click() {
  HeadlessState& s = state();
  if (s.tray_clicks.empty()) return std::nullopt;
  TrayClick click = s.tray_clicks.front();
  s.tray_clicks.pop_front();
  return click;
}

bool set_clipboard_text(const std::string& utf8) {
  state().clipboard = utf8;
  return true;
}
bool autostart_enabled() { return state().autostart; }
bool set_autostart(bool enabled) {
  state().autostart = enabled;
  return true;
}
bool open_url(const std::string& url) {
  state().urls.push_back(url);
  return true;
}

namespace headless {

// Replaces everything, including clipboard, autostart and queued events; window pointers handed
// out before must not be used afterwards.
void reset() { state() = HeadlessState{}; }
void set_cursor(std::optional<IntPoint> position) { state().cursor = position; }
void set_button_down(MouseButton button, bool down) {
  if (button == MouseButton::Left) state().left_down = down;
  if (button == MouseButton::Right) state().right_down = down;
}
void set_monitors(std::vector<Monitor> monitors) { state().monitors = std::move(monitors); }
void set_fullscreen_monitors(std::vector<IntRect> rects) { state().fullscreen = std::move(rects); }
void set_window_scale(double scale) { state().new_window_scale = scale; }
void set_window_scale(WindowId window, double scale) {
  if (auto* w = find(window)) w->scale = scale;
}
void fail_window_creations(int count) { state().failing_creations = count; }
// Points at the live entry, so its counters keep changing as the core runs.
const HeadlessWindow* window(WindowId window) { return find(window); }
std::vector<WindowId> windows() {
  std::vector<WindowId> ids;
  // The map is ordered by id, so this is also the order of creation.
  for (const auto& [id, w] : state().windows) ids.push_back(id);
  return ids;
}
void set_tray_rect(std::optional<IntRect> rect) { state().tray_rect = rect; }
void push_tray_click(TrayClick click) { state().tray_clicks.push_back(click); }
bool tray_exists() { return state().tray; }
TrayImage tray_image() { return state().tray_image; }
std::string tray_tooltip() { return state().tray_tooltip; }
void post_window_event(WindowId window, WindowEvent event) { state().events.push_back({window, event}); }
std::optional<Clock::time_point> last_deadline() { return state().deadline; }
bool exit_requested() { return state().exit; }
std::string clipboard_text() { return state().clipboard; }
std::vector<std::string> opened_urls() { return state().urls; }

}  // namespace headless
}  // namespace zindle::platform
