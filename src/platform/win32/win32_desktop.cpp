// Cursor, mouse buttons, monitors, clipboard, the Run value and the shell.
#include "platform/win32/win32_internal.h"

#include <shellapi.h>

#include <cstring>
#include <thread>

#include "base/paths.h"

namespace zindle::platform {
namespace win32 {
namespace {

// Answers questions about the cursor, the buttons and the monitors, and acts on the clipboard, the
// per-user Run value and the shell. The cursor position and the monitor list live in one shared
// cache: the first question after a forget call asks the system, and later ones get the kept
// answer. The loop and the window procedures must therefore call the forget functions when the
// answers go stale. The two autostart functions build the same quoted path, so what one writes is
// what the other compares.
constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t RUN_VALUE[] = L"Zindle";
constexpr DWORD RUN_VALUE_BUFFER_BYTES = 2048;

// Looked up at run time because older Windows has no such function; the library stays loaded, as
// the static pointer leads into it.
std::optional<UINT> monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get_dpi_for_monitor = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFunction>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  if (!get_dpi_for_monitor) return std::nullopt;
  UINT dpi_x = 0, dpi_y = 0;
  if (get_dpi_for_monitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi_x, &dpi_y) != S_OK || dpi_x == 0) {
    return std::nullopt;
  }
  return dpi_x;
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* list = reinterpret_cast<std::vector<Monitor>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // TRUE goes on to the next monitor, so one that cannot be read is skipped without losing the
  // rest.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  Monitor entry;
  // Edges become sizes: left -1920 and right 0 give x -1920 and width 1920.
  entry.rect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                info.rcMonitor.bottom - info.rcMonitor.top};
  entry.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  if (auto dpi = monitor_dpi(monitor)) entry.dpi = static_cast<double>(*dpi);
  list->push_back(entry);
  return TRUE;
}

struct DesktopCache {
  // The outer optional says whether the system was asked, the inner one whether it answered, so a
  // failed query is kept too.
  std::optional<std::optional<IntPoint>> cursor;
  std::optional<std::vector<Monitor>> monitors;
};

DesktopCache& cache() {
  static DesktopCache state;
  return state;
}

std::optional<std::wstring> quoted_executable_path() {
  const auto path = executable_path();
  if (!path) return std::nullopt;
  return L"\"" + path->native() + L"\"";
}

}  // namespace

void forget_cursor_position() { cache().cursor.reset(); }
void set_cursor_position(IntPoint position) { cache().cursor = position; }
void forget_monitors() { cache().monitors.reset(); }

}  // namespace win32

using namespace win32;

std::optional<IntPoint> cursor_position() {
  DesktopCache& state = cache();
  if (!state.cursor) {
    POINT point;
    state.cursor = GetCursorPos(&point) ? std::optional<IntPoint>(IntPoint{point.x, point.y}) : std::nullopt;
  }
  return *state.cursor;
}

bool mouse_button_down(MouseButton button) {
  int key = 0;
  if (button == MouseButton::Left) key = VK_LBUTTON;
  if (button == MouseButton::Right) key = VK_RBUTTON;
  if (key == 0) return false;
  // The top bit is the state now; the low bit, about presses since an earlier call, is masked off.
  return (GetAsyncKeyState(key) & 0x8000) != 0;
}

std::vector<Monitor> monitors() {
  DesktopCache& state = cache();
  if (!state.monitors) {
    std::vector<Monitor> list;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
    state.monitors = std::move(list);
  }
  return *state.monitors;
}

bool set_clipboard_text(const std::string& utf8) {
  const std::wstring text = utf16_from_utf8(utf8);
  bool opened = false;
  // Another program may hold the clipboard briefly: six tries with five sleeps between them, about
  // 25 ms in all.
  for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    opened = OpenClipboard(message_window()) != FALSE;
  }
  if (!opened) return false;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool placed = false;
  if (block) {
    if (void* memory = GlobalLock(block)) {
      std::memcpy(memory, text.c_str(), bytes);
      GlobalUnlock(block);
      // Emptying makes the message window the clipboard's owner. It follows the copy, so a failed
      // allocation leaves the old contents in place.
      EmptyClipboard();
      placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    // Once placed, the block belongs to the system; it is freed here only when the hand-over
    // failed.
    if (!placed) GlobalFree(block);
  }
  CloseClipboard();
  return placed;
}

bool autostart_enabled() {
  auto expected = quoted_executable_path();
  if (!expected) return false;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  std::wstring buffer(RUN_VALUE_BUFFER_BYTES / sizeof(wchar_t), L'\0');
  DWORD type = 0;
  DWORD size = RUN_VALUE_BUFFER_BYTES;
  const LONG status = RegQueryValueExW(key, RUN_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  // A size below one unit would make the subtraction in the next step wrap around.
  if (status != ERROR_SUCCESS || type != REG_SZ || size < sizeof(wchar_t)) return false;
  buffer.resize(size / sizeof(wchar_t) - 1);  // the terminating zero unit
  return buffer == *expected;
}

bool set_autostart(bool enabled) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  bool done = false;
  if (!enabled) {
    done = RegDeleteValueW(key, RUN_VALUE) == ERROR_SUCCESS;
  } else if (auto data = quoted_executable_path()) {
    const DWORD bytes = static_cast<DWORD>((data->size() + 1) * sizeof(wchar_t));
    done =
        RegSetValueExW(key, RUN_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(data->c_str()), bytes) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return done;
}

bool open_url(const std::string& url) {
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", utf16_from_utf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // The result is a number rather than a real handle: values up to 32 are errors.
  return result > 32;
}

}  // namespace zindle::platform
