// State shared by the Win32 backend's files; nothing outside platform/win32 includes it.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "platform/argb_words.h"
#include "platform/platform.h"

namespace zindle::platform::win32 {

struct QueuedEvent {
  WindowId window;
  WindowEvent event;
  std::optional<IntPoint> cursor;  // screen position of the cursor at a pointer event
};

// Window messages are turned into events here and handed to the core between message
// batches, so the core never runs inside a window procedure.
std::deque<QueuedEvent>& event_queue();

HWND to_hwnd(WindowId window);
WindowId to_window_id(HWND hwnd);

HINSTANCE instance();
// A hidden message-only window that owns the tray icon and the clipboard.
HWND message_window();
// Handles the tray's callback messages; true when the message was the tray's.
bool handle_tray_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void destroy_all_windows();

// Per-monitor DPI of a window or monitor, when the system can tell.
UINT window_dpi(HWND hwnd);

// The cursor position and the monitor list are read from the system once and kept: under
// Wine every such query is several round trips to the wineserver. The loop forgets the
// cursor each time it wakes; display and DPI changes forget the monitors.
void forget_cursor_position();
// What cursor_position reports while the core handles an event that carries a position.
void set_cursor_position(IntPoint position);
void forget_monitors();

}  // namespace zindle::platform::win32
