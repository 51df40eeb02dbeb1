// The Win32 message loop behind the platform's event-loop contract.
#include <algorithm>

#include "platform/win32/win32_internal.h"

namespace zindle::platform {
namespace win32 {
namespace {

constexpr wchar_t MESSAGE_CLASS[] = L"ZindleMessageWindow";
// Newer than the mingw-w64 headers in Debian 12; older systems reject it and we fall back.
constexpr DWORD HIGH_RESOLUTION_TIMER_FLAG = 0x00000002;

struct LoopState {
  HWND message_window = nullptr;
  HANDLE timer = nullptr;
  std::optional<Clock::time_point> deadline;
  bool exit = false;
};

LoopState& loop() {
  static LoopState state;
  return state;
}

LRESULT CALLBACK message_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (handle_tray_message(hwnd, message, wparam, lparam)) return 0;
  // Monitors were added, removed, moved or rescaled.
  if (message == WM_DISPLAYCHANGE || message == WM_SETTINGCHANGE || message == WM_DPICHANGED) forget_monitors();
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Sleeps until the deadline or the next message, whichever comes first. A high-resolution
// waitable timer keeps the wake-up within a fraction of a millisecond where Windows offers one.
void wait_for_deadline_or_message() {
  LoopState& state = loop();
  if (!event_queue().empty()) return;  // a redraw asked for during the pass
  if (!state.deadline) {
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return;
  }
  const auto remaining = *state.deadline - Clock::now();
  if (remaining <= Clock::duration::zero()) return;
  if (state.timer) {
    LARGE_INTEGER due;
    due.QuadPart =
        -std::max<LONGLONG>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count() / 100);
    if (SetWaitableTimer(state.timer, &due, 0, nullptr, nullptr, FALSE)) {
      MsgWaitForMultipleObjectsEx(1, &state.timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      return;
    }
  }
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace

std::deque<QueuedEvent>& event_queue() {
  static std::deque<QueuedEvent> queue;
  return queue;
}

HWND to_hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId to_window_id(HWND hwnd) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)); }
HINSTANCE instance() { return GetModuleHandleW(nullptr); }
HWND message_window() { return loop().message_window; }

}  // namespace win32

using namespace win32;

bool initialize(std::string& error) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = message_procedure;
  window_class.hInstance = instance();
  window_class.lpszClassName = MESSAGE_CLASS;
  RegisterClassExW(&window_class);
  // A hidden top-level window rather than HWND_MESSAGE: only top-level windows hear the
  // "TaskbarCreated" broadcast that asks tray icons to add themselves again.
  loop().message_window =
      CreateWindowExW(0, MESSAGE_CLASS, L"Zindle", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance(), nullptr);
  if (!loop().message_window) {
    error = "cannot create the message window";
    return false;
  }
  loop().timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER_FLAG, TIMER_ALL_ACCESS);
  if (!loop().timer) loop().timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  return true;
}

void shutdown() {
  destroy_tray();
  destroy_all_windows();
  if (loop().timer) CloseHandle(loop().timer);
  if (loop().message_window) DestroyWindow(loop().message_window);
  loop() = LoopState{};
}

void run_event_loop(EventHandler& handler) {
  LoopState& state = loop();
  state.exit = false;
  handler.resumed();
  while (!state.exit) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) state.exit = true;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    while (!event_queue().empty() && !state.exit) {
      QueuedEvent queued = event_queue().front();
      event_queue().pop_front();
      if (queued.cursor) set_cursor_position(*queued.cursor);
      handler.window_event(queued.window, queued.event);
    }
    if (state.exit) break;
    // The pass reads the cursor afresh, once.
    forget_cursor_position();
    handler.about_to_wait();
    if (state.exit) break;
    wait_for_deadline_or_message();
  }
}

void wait_until(Clock::time_point deadline) { loop().deadline = deadline; }
void request_exit() { loop().exit = true; }

}  // namespace zindle::platform
