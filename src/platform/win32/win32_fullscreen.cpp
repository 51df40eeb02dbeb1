// Whether the foreground window is fullscreen work: a game, a video or a presentation that
// covers its whole monitor.
#include "platform/win32/win32_internal.h"

#include <shellapi.h>

#include <chrono>

namespace zindle::platform {
namespace win32 {
namespace {

// The shell's answer changes rarely and the call is not free: asked at most this often.
constexpr std::chrono::milliseconds SHELL_STATE_PERIOD{1000};

// The desktop and the shell are never fullscreen work, though they cover the screen.
bool is_desktop_or_shell(HWND window) {
  if (window == GetDesktopWindow() || window == GetShellWindow()) return true;
  wchar_t name[16] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return lstrcmpW(name, L"Progman") == 0 || lstrcmpW(name, L"WorkerW") == 0 || lstrcmpW(name, L"Shell_TrayWnd") == 0;
}

// Whether the shell says a fullscreen program, a Direct3D fullscreen one or presentation
// mode is running.
bool shell_reports_fullscreen() {
  static Clock::time_point asked_at{};
  static bool fullscreen = false;
  const Clock::time_point now = Clock::now();
  if (asked_at != Clock::time_point{} && now - asked_at < SHELL_STATE_PERIOD) return fullscreen;
  asked_at = now;
  QUERY_USER_NOTIFICATION_STATE state{};
  fullscreen = SHQueryUserNotificationState(&state) == S_OK &&
               (state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE);
  return fullscreen;
}

IntRect to_rect(const RECT& rect) { return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}; }

bool covers(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

BOOL CALLBACK collect_monitor_rect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
  return TRUE;
}

}  // namespace
}  // namespace win32

using namespace win32;

std::vector<IntRect> fullscreen_monitors() {
  std::vector<IntRect> covered;
  HWND foreground = GetForegroundWindow();
  if (!foreground || !IsWindowVisible(foreground) || IsIconic(foreground) || is_desktop_or_shell(foreground)) {
    return covered;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(foreground, &process);
  if (process == GetCurrentProcessId()) return covered;

  RECT window{};
  if (!GetWindowRect(foreground, &window)) return covered;
  // A maximised window's frame reaches past the monitor's edges; with its title bar it is
  // ordinary work, not fullscreen.
  const LONG style = GetWindowLongW(foreground, GWL_STYLE);
  const bool maximised_with_title = IsZoomed(foreground) && (style & WS_CAPTION) == WS_CAPTION;
  if (!maximised_with_title) {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor_rect, reinterpret_cast<LPARAM>(&monitors));
    for (const RECT& monitor : monitors) {
      if (covers(window, monitor)) covered.push_back(to_rect(monitor));
    }
  }
  if (covered.empty() && shell_reports_fullscreen()) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromWindow(foreground, MONITOR_DEFAULTTONEAREST), &info)) {
      covered.push_back(to_rect(info.rcMonitor));
    }
  }
  return covered;
}

}  // namespace zindle::platform
