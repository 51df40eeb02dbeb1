// Test controls of the in-memory platform: scripted cursor, buttons, monitors, DPI and
// tray, and read access to what the core did to its windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zindle::platform::headless {

struct HeadlessWindow {
  WindowSpec spec;
  bool visible = false;
  IntPoint position;
  double scale = 1.0;
  CursorShape cursor = CursorShape::Arrow;
  int styles_applied = 0;
  int present_count = 0;
  int move_count = 0;
  int redraws_requested = 0;
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;
  std::vector<std::uint8_t> frame;  // the last presented pixmap, as given
};

// Back to the initial state: no windows, cursor at (0, 0), one 1920 x 1080 primary monitor at 96 DPI.
void reset();

void set_cursor(std::optional<IntPoint> position);
void set_button_down(MouseButton button, bool down);
void set_monitors(std::vector<Monitor> monitors);
// What fullscreen_monitors() answers from now on.
void set_fullscreen_monitors(std::vector<IntRect> rects);
// Scale factor given to windows created from now on.
void set_window_scale(double scale);
void set_window_scale(WindowId window, double scale);
// The next `count` window creations fail.
void fail_window_creations(int count);

const HeadlessWindow* window(WindowId window);
std::vector<WindowId> windows();

void set_tray_rect(std::optional<IntRect> rect);
void push_tray_click(TrayClick click);
bool tray_exists();
// The picture and tooltip the tray icon shows now.
TrayImage tray_image();
std::string tray_tooltip();

// Delivered to the handler by the next round of run_event_loop.
void post_window_event(WindowId window, WindowEvent event);
// The deadline the core asked for last, if any.
std::optional<Clock::time_point> last_deadline();
bool exit_requested();

std::string clipboard_text();
std::vector<std::string> opened_urls();

}  // namespace zindle::platform::headless
