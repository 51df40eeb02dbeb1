// What the portable core asks of the operating system, and the events it gets back.
// Exactly one backend (x11/, win32/, headless/) is linked into each binary.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zindle::platform {

using Clock = std::chrono::steady_clock;

// Opaque, never 0. An X11 Window, an HWND or a headless counter.
using WindowId = std::uint64_t;

struct IntPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

struct IntSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const IntSize&, const IntSize&) = default;
};

// Physical screen pixels.
struct IntRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

struct Monitor {
  IntRect rect;
  bool primary = false;
  std::optional<double> dpi;  // effective DPI; absent when it cannot be read
};

// Premultiplied RGBA8, R first, rows top-down, stride width * 4.
struct PixelView {
  const std::uint8_t* rgba = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct WindowSpec {
  std::string title;
  double logical_width = 0;  // inner size in 1/96 inch
  double logical_height = 0;
  IntPoint position;  // outer position, physical
  bool resizable = false;
};

enum class CursorShape { Arrow, Hand };
enum class MouseButton { Left, Right, Middle, Other };
enum class ButtonState { Pressed, Released };

enum class WindowEventKind {
  CloseRequested,
  PointerMoved,
  PointerLeft,
  ButtonPressed,
  ButtonReleased,
  RedrawRequested,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::RedrawRequested;
  MouseButton button = MouseButton::Left;  // for ButtonPressed / ButtonReleased
  double x = 0;                            // pointer position in the window's client area, physical pixels
  double y = 0;
};

// Called by the event loop on the thread that runs it.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void window_event(WindowId window, const WindowEvent& event) = 0;
  virtual void resumed() = 0;
  virtual void about_to_wait() = 0;
};

// Connects to the windowing system. On failure returns false and sets a one-line reason.
bool initialize(std::string& error);
void shutdown();

// --- windows: always borderless, created hidden and always-on-top ---
std::optional<WindowId> create_window(const WindowSpec& spec);
void show_window(WindowId window);
// Takes the window off the screen until show_window; it keeps its place and its frame.
void hide_window(WindowId window);
void destroy_window(WindowId window);
// Keeps the window out of the taskbar and task switcher, unfocusable and on top.
void apply_pet_styles(WindowId window);
// Moves without resizing, activating or changing the stacking order, then asks for a redraw.
void move_window(WindowId window, IntPoint position);
std::optional<IntPoint> outer_position(WindowId window);
IntSize client_size(WindowId window);
// The window's DPI / 96.
double scale_factor(WindowId window);
// Shows the frame on the window with per-pixel alpha; pointer input passes through alpha-0 pixels.
void present(WindowId window, PixelView frame);
void set_cursor_shape(WindowId window, CursorShape shape);

// --- event loop ---
// Runs until request_exit; calls resumed() once at start, then about_to_wait() after each batch.
void run_event_loop(EventHandler& handler);
// The loop sleeps until this deadline (or until a message arrives) after the current pass.
void wait_until(Clock::time_point deadline);
void request_exit();

// --- input and screens ---
std::optional<IntPoint> cursor_position();
bool mouse_button_down(MouseButton button);  // the state right now, anywhere on the screen
std::vector<Monitor> monitors();
// The rectangles of the monitors that the foreground window covers whole right now (a
// fullscreen game, video or presentation); empty when there is none. Cheap enough to ask
// at every housekeeping pass.
std::vector<IntRect> fullscreen_monitors();

// --- tray icon ---
struct TrayImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, R first
};

struct TrayClick {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
  bool double_click = false;
  // Where the click was on the screen, when the tray says so (a StatusNotifierItem host
  // does; its icon's rectangle is never known).
  std::optional<IntPoint> position{};
};

bool create_tray(const TrayImage& image, const std::string& tooltip);
void set_tray_image(const TrayImage& image);
void destroy_tray();
std::optional<IntRect> tray_rect();
// The oldest queued tray click, removed from the queue.
std::optional<TrayClick> next_tray_click();

// --- desktop services ---
bool set_clipboard_text(const std::string& utf8);
bool autostart_enabled();
bool set_autostart(bool enabled);
bool open_url(const std::string& url);

}  // namespace zindle::platform
