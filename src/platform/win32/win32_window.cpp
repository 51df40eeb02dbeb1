// Layered pet and menu windows: created hidden, topmost, unfocusable, per-pixel alpha.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/win32/win32_internal.h"

namespace zindle::platform {
namespace win32 {
namespace {

// Creates the layered windows, turns their messages into queued events and puts finished frames on
// the screen. A map holds one entry per window from create_window to destroy_window, and the
// window procedure, the scale query and present all work from it. The procedure does not call the
// core: it queues events that the loop delivers later, redraw requests among them. present copies
// a frame into a DIB kept with the window and hands that to UpdateLayeredWindow. present and
// apply_pet_styles do nothing unless called on the window's own thread.
constexpr wchar_t WINDOW_CLASS[] = L"ZindleLayeredWindow";

struct Surface {
  HDC context = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  // The bitmap's own pixel memory: it is gone once the bitmap is deleted and is not freed
  // separately.
  void* bits = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct WindowState {
  Surface surface;
  CursorShape cursor = CursorShape::Arrow;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;  // kept from creation and WM_DPICHANGED rather than asked for per frame
  // A leave request is outstanding. The system drops it after one WM_MOUSELEAVE, so the flag is
  // cleared there and the next move asks again.
  bool tracking_leave = false;
  bool captured = false;  // the left button went down on the window and has not come up
};

// A std::map keeps references to an entry valid while other windows come and go; create_window and
// present hold such references.
std::map<HWND, WindowState>& window_states() {
  static std::map<HWND, WindowState> states;
  return states;
}

// The first bitmap goes back into the context before anything is deleted, because a bitmap still
// selected into a context cannot be deleted. The reset at the end makes a second release harmless.
void release(Surface& surface) {
  if (surface.context) {
    if (surface.previous) SelectObject(surface.context, surface.previous);
    DeleteDC(surface.context);
  }
  if (surface.bitmap) DeleteObject(surface.bitmap);
  surface = Surface{};
}

// The old surface is released first, so after a failure the context is null and the next present
// tries again.
bool make_surface(Surface& surface, std::int32_t width, std::int32_t height) {
  release(surface);
  HDC context = CreateCompatibleDC(nullptr);
  if (!context) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(context);
    return false;
  }
  surface.context = context;
  surface.bitmap = bitmap;
  surface.previous = SelectObject(context, bitmap);
  surface.bits = bits;
  surface.width = width;
  surface.height = height;
  return true;
}

WindowEvent pointer_event(WindowEventKind kind, LPARAM lparam, MouseButton button = MouseButton::Left) {
  WindowEvent event;
  event.kind = kind;
  event.button = button;
  // The signed cast matters while the mouse is captured, when the pointer may be left of or above
  // the window: 0xFFFB must read as -5, not 65531.
  event.x = static_cast<short>(LOWORD(lparam));
  event.y = static_cast<short>(HIWORD(lparam));
  return event;
}

// Without a cursor position the loop leaves the cached one alone; this is for events that are not
// about the pointer.
void queue(HWND hwnd, WindowEvent event) { event_queue().push_back({to_window_id(hwnd), event, std::nullopt}); }

// One redraw waits per window at most, as the system merges invalidations into one WM_PAINT.
void request_redraw(HWND hwnd) {
  const WindowId window = to_window_id(hwnd);
  const bool waiting = std::any_of(event_queue().begin(), event_queue().end(), [&](const QueuedEvent& queued) {
    return queued.window == window && queued.event.kind == WindowEventKind::RedrawRequested;
  });
  if (!waiting) queue(hwnd, WindowEvent{WindowEventKind::RedrawRequested});
}

// Pointer events carry where the cursor was when the message was posted: a batch of messages
// is handed to the core after all of them were taken, by when the cursor may be far away.
void queue_pointer(HWND hwnd, WindowEvent event) {
  const DWORD position = GetMessagePos();
  const IntPoint cursor{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  event_queue().push_back({to_window_id(hwnd), event, cursor});
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages also arrive inside CreateWindowExW, before the entry exists, and inside
  // DestroyWindow, after it was erased. That is why the cases below test for end() before they use
  // the state.
  auto state = window_states().find(hwnd);
  switch (message) {
    // A click leaves the activation, and so the keyboard, with the program the user was working
    // in.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // Returning 0 keeps DefWindowProcW from destroying the window; whether it closes is left to
    // the core.
    case WM_CLOSE: queue(hwnd, WindowEvent{WindowEventKind::CloseRequested}); return 0;
    case WM_PAINT:
      // The system keeps what the last UpdateLayeredWindow showed, so uncovering the window
      // needs no new frame; only a window that never showed one asks. (Wine paints on every
      // X exposure, and overlapping pets would otherwise redraw each other without end.)
      ValidateRect(hwnd, nullptr);
      if (state != window_states().end() && !state->second.surface.context) request_redraw(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      if (state != window_states().end() && !state->second.tracking_leave) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        state->second.tracking_leave = TrackMouseEvent(&track) != FALSE;
      }
      queue_pointer(hwnd, pointer_event(WindowEventKind::PointerMoved, lparam));
      return 0;
    case WM_MOUSELEAVE:
      if (state != window_states().end()) state->second.tracking_leave = false;
      // WM_MOUSELEAVE carries no position, so the event gets one just outside the client area.
      queue_pointer(hwnd, WindowEvent{WindowEventKind::PointerLeft, MouseButton::Left, -1, -1});
      return 0;
    case WM_LBUTTONDOWN:
      // The capture keeps the moves and the release coming to this window however fast the
      // pointer leaves it, so a drag always sees its end.
      SetCapture(hwnd);
      if (state != window_states().end()) state->second.captured = true;
      queue_pointer(hwnd, pointer_event(WindowEventKind::ButtonPressed, lparam, MouseButton::Left));
      return 0;
    case WM_LBUTTONUP:
      queue_pointer(hwnd, pointer_event(WindowEventKind::ButtonReleased, lparam, MouseButton::Left));
      if (state != window_states().end() && state->second.captured) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to this procedure straight
        // away; with the flag still set, that case would queue a second release.
        state->second.captured = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the capture (or the system cancelled it): the press is over, so
      // whatever it started ends as if the button had come up.
      if (state != window_states().end() && state->second.captured) {
        state->second.captured = false;
        queue_pointer(hwnd, WindowEvent{WindowEventKind::ButtonReleased, MouseButton::Left});
      }
      return 0;
    case WM_CANCELMODE:
      // The flag stays set here, so the WM_CAPTURECHANGED that follows queues the release that
      // ends the press.
      if (state != window_states().end() && state->second.captured) ReleaseCapture();
      break;
    case WM_DPICHANGED:
      if (state != window_states().end()) {
        state->second.dpi = LOWORD(wparam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        // The suggested rectangle keeps the window's logical size on the new scale: going from 96
        // to 144 DPI, 200 pixels become 300.
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        request_redraw(hwnd);
      }
      forget_monitors();
      return 0;
    case WM_RBUTTONDOWN:
      // The right button takes no capture, so its release is missed if the pointer has left the
      // window by then, unless the left button holds the capture.
      queue_pointer(hwnd, pointer_event(WindowEventKind::ButtonPressed, lparam, MouseButton::Right));
      return 0;
    case WM_RBUTTONUP:
      queue_pointer(hwnd, pointer_event(WindowEventKind::ButtonReleased, lparam, MouseButton::Right));
      return 0;
    case WM_SETCURSOR:
      // Other areas, such as the sizing border, get their cursor from DefWindowProcW. TRUE ends
      // the processing, which would otherwise put the class arrow back.
      if (LOWORD(lparam) == HTCLIENT && state != window_states().end()) {
        SetCursor(LoadCursorW(nullptr, state->second.cursor == CursorShape::Hand ? IDC_HAND : IDC_ARROW));
        return TRUE;
      }
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_class() {
  // Registering the same class name twice fails, so the static does it once and keeps the result,
  // failure included.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

}  // namespace

UINT window_dpi(HWND hwnd) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // Where the function is missing or returns 0, the DPI of the whole screen stands in, read once
  // and 96 at worst.
  if (get_dpi_for_window && hwnd) {
    if (UINT dpi = get_dpi_for_window(hwnd)) return dpi;
  }
  static const UINT system_dpi = [] {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
  }();
  return system_dpi;
}

// Takes the first entry afresh each time, because destroy_window erases it from the map and would
// invalidate an iterator held across the call.
void destroy_all_windows() {
  while (!window_states().empty()) destroy_window(to_window_id(window_states().begin()->first));
}

}  // namespace win32

using namespace win32;

std::optional<WindowId> create_window(const WindowSpec& spec) {
  if (!register_class()) return std::nullopt;
  const DWORD ex_style = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
  // Starts at 1 x 1 because the DPI is known only once the window exists at its position; the real
  // size follows below.
  HWND hwnd = CreateWindowExW(ex_style, WINDOW_CLASS, utf16_from_utf8(spec.title).c_str(),
                              WS_POPUP | (spec.resizable ? WS_THICKFRAME : 0), spec.position.x, spec.position.y, 1, 1,
                              nullptr, nullptr, instance(), nullptr);
  if (!hwnd) return std::nullopt;
  WindowState& state = window_states()[hwnd];
  state.dpi = window_dpi(hwnd);
  const double scale = state.dpi / 96.0;
  // Rounded up so that no part of a pixel is lost: 101 units at 120 DPI are 126.25 pixels and
  // become 127.
  const int width = static_cast<int>(std::ceil(spec.logical_width * scale));
  const int height = static_cast<int>(std::ceil(spec.logical_height * scale));
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, width, height, SWP_NOMOVE | SWP_NOACTIVATE);
  return to_window_id(hwnd);
}

void show_window(WindowId window) { ShowWindow(to_hwnd(window), SW_SHOWNOACTIVATE); }

void hide_window(WindowId window) { ShowWindow(to_hwnd(window), SW_HIDE); }

void destroy_window(WindowId window) {
  HWND hwnd = to_hwnd(window);
  auto state = window_states().find(hwnd);
  // The entry goes before the window, so messages sent during DestroyWindow find no state and
  // cannot touch a released surface.
  if (state != window_states().end()) {
    release(state->second.surface);
    window_states().erase(state);
  }
  DestroyWindow(hwnd);
  // Comes last, to remove also what was queued during the destruction; the core gets no event for
  // a window that is gone.
  std::erase_if(event_queue(), [&](const QueuedEvent& queued) { return queued.window == window; });
}

// The style step alone; present repeats it in case something reset the styles.
static void force_pet_ex_style(HWND hwnd) {
  // WS_EX_APPWINDOW would force a taskbar button, so it is removed while the pet bits are added
  // and the others kept.
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR wanted = (style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_NOACTIVATE | WS_EX_LAYERED |
                          WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if (wanted != style) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, wanted);
}

void apply_pet_styles(WindowId window) {
  HWND hwnd = to_hwnd(window);
  // The thread id is 0 for a window that no longer exists, so dead ids are turned away here too.
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return;
  force_pet_ex_style(hwnd);
  // Setting the topmost style bit does not restack a window; this call does.
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void move_window(WindowId window, IntPoint position) {
  HWND hwnd = to_hwnd(window);
  SetWindowPos(hwnd, nullptr, position.x, position.y, 0, 0,
               SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
  request_redraw(hwnd);
}

std::optional<IntPoint> outer_position(WindowId window) {
  RECT rect;
  if (!GetWindowRect(to_hwnd(window), &rect)) return std::nullopt;
  return IntPoint{rect.left, rect.top};
}

IntSize client_size(WindowId window) {
  RECT rect;
  if (!GetClientRect(to_hwnd(window), &rect)) return {};
  return {rect.right - rect.left, rect.bottom - rect.top};
}

double scale_factor(WindowId window) {
  HWND hwnd = to_hwnd(window);
  const auto state = window_states().find(hwnd);
  // The kept DPI comes first, 144 giving 1.5; the system is asked only for a window without an
  // entry.
  return (state != window_states().end() ? state->second.dpi : window_dpi(hwnd)) / 96.0;
}

void present(WindowId window, PixelView frame) {
  HWND hwnd = to_hwnd(window);
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return;
  if (frame.width < 1 || frame.height < 1 || !frame.rgba) return;
  auto state = window_states().find(hwnd);
  if (state == window_states().end()) return;
  force_pet_ex_style(hwnd);
  Surface& surface = state->second.surface;
  // Frames of an unchanged size overwrite the same bitmap; only a new size costs a new one.
  if (!surface.context || surface.width != frame.width || surface.height != frame.height) {
    if (!make_surface(surface, frame.width, frame.height)) return;
  }
  to_argb(frame, static_cast<std::uint32_t*>(surface.bits), static_cast<std::size_t>(frame.width));
  SIZE size{frame.width, frame.height};
  POINT source{0, 0};
  // A constant alpha of 255 leaves the pixels' own alpha in charge; AC_SRC_ALPHA expects
  // premultiplied colours, which PixelView supplies.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The null position keeps the window where it is, while the size makes the window as large as
  // the frame.
  UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, surface.context, &source, 0, &blend, ULW_ALPHA);
}

void set_cursor_shape(WindowId window, CursorShape shape) {
  HWND hwnd = to_hwnd(window);
  auto state = window_states().find(hwnd);
  // The core sets the shape at every hover update; only a change needs the system.
  if (state == window_states().end() || state->second.cursor == shape) return;
  state->second.cursor = shape;
  const auto cursor = cursor_position();
  // WM_SETCURSOR comes with mouse movement, so a pointer at rest needs the new shape set here. The
  // test keeps it from changing the cursor over another window.
  if (cursor && WindowFromPoint(POINT{cursor->x, cursor->y}) == hwnd) {
    SetCursor(LoadCursorW(nullptr, shape == CursorShape::Hand ? IDC_HAND : IDC_ARROW));
  }
}

}  // namespace zindle::platform
