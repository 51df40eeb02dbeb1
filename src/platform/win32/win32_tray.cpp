// The notification-area icon: Shell_NotifyIconW with clicks queued for the core.
#include "platform/win32/win32_internal.h"

#include <shellapi.h>

#include <deque>

namespace zindle::platform {
namespace win32 {
namespace {

// Keeps one notification icon in step with a single shared state. An image becomes an HICON,
// icon_data describes it to the shell, and the mouse messages that the shell sends to the message
// window are queued until the core takes them one by one. The message window must exist before
// create_tray and outlive destroy_tray, because that window and TRAY_ID together name the icon in
// the calls to the shell. The state owns the HICON until it is replaced or the tray is destroyed.
constexpr UINT TRAY_CALLBACK = WM_APP + 1;
constexpr UINT TRAY_ID = 1;

struct TrayState {
  // Whether the shell took the icon at the last add; false with a non-null icon means that it
  // waits for a shell.
  bool added = false;
  HICON icon = nullptr;
  std::wstring tooltip;
  std::deque<TrayClick> clicks;
  UINT taskbar_created = 0;
};

TrayState& tray() {
  static TrayState state;
  return state;
}

HICON make_icon(const TrayImage& image) {
  // The pixel count guards the conversion below against reading past the vector: a 16 x 16 image
  // needs 1024 bytes.
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = image.width;
  // A negative height makes the rows run top-down, the order PixelView uses.
  header.bV5Height = -image.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour || !bits) return nullptr;
  to_argb(PixelView{image.rgba.data(), image.width, image.height}, static_cast<std::uint32_t*>(bits),
          static_cast<std::size_t>(image.width));
  // An icon needs a mask bitmap even when its colour bitmap carries alpha.
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
  DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}

NOTIFYICONDATAW icon_data(UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = message_window();
  data.uID = TRAY_ID;
  data.uFlags = flags;
  data.uCallbackMessage = TRAY_CALLBACK;
  data.hIcon = tray().icon;
  // A tooltip longer than the field is cut to fit and still terminated.
  lstrcpynW(data.szTip, tray().tooltip.c_str(), static_cast<int>(std::size(data.szTip)));
  return data;
}

bool add_icon() {
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  tray().added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return tray().added;
}

// "TaskbarCreated" says the shell (re)started: add the icon again. The message is also
// broadcast while the old icon still exists, where adding fails and updating it is enough.
void add_icon_again() {
  if (add_icon()) return;
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  tray().added = Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

}  // namespace

bool handle_tray_message(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
  TrayState& state = tray();
  // The number is assigned at run time, so it cannot be a case label; 0 means that it has not been
  // registered.
  if (state.taskbar_created != 0 && message == state.taskbar_created) {
    // Also when the first add failed because no shell was running yet.
    if (state.icon) add_icon_again();
    return true;
  }
  // No newer notify version is requested, so wparam is the icon's id and lparam carries the mouse
  // message.
  if (message != TRAY_CALLBACK || wparam != TRAY_ID) return false;
  switch (LOWORD(lparam)) {
    case WM_LBUTTONDOWN: state.clicks.push_back({MouseButton::Left, ButtonState::Pressed, false}); break;
    case WM_LBUTTONUP: state.clicks.push_back({MouseButton::Left, ButtonState::Released, false}); break;
    // Windows sends this in place of the second button-down, so a double click is queued as
    // pressed, released, pressed with double_click set, released.
    case WM_LBUTTONDBLCLK: state.clicks.push_back({MouseButton::Left, ButtonState::Pressed, true}); break;
    case WM_RBUTTONDOWN: state.clicks.push_back({MouseButton::Right, ButtonState::Pressed, false}); break;
    case WM_RBUTTONUP: state.clicks.push_back({MouseButton::Right, ButtonState::Released, false}); break;
    case WM_RBUTTONDBLCLK: state.clicks.push_back({MouseButton::Right, ButtonState::Pressed, true}); break;
    case WM_MBUTTONDOWN: state.clicks.push_back({MouseButton::Middle, ButtonState::Pressed, false}); break;
    case WM_MBUTTONUP: state.clicks.push_back({MouseButton::Middle, ButtonState::Released, false}); break;
    default: break;
  }
  return true;
}

}  // namespace win32

using namespace win32;

bool create_tray(const TrayImage& image, const std::string& tooltip) {
  TrayState& state = tray();
  // A second call while the icon is up changes nothing and returns true; without a message window
  // the result is false.
  if (state.added || !message_window()) return state.added;
  state.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  state.icon = make_icon(image);
  if (!state.icon) return false;
  state.tooltip = utf16_from_utf8(tooltip);
  // When adding fails the icon and tooltip are kept, so a later TaskbarCreated can still add them.
  return add_icon();
}

void set_tray_image(const TrayImage& image) {
  TrayState& state = tray();
  HICON icon = make_icon(image);
  // An image that cannot be converted leaves the current icon showing.
  if (!icon) return;
  HICON previous = state.icon;
  state.icon = icon;
  if (state.added) {
    NOTIFYICONDATAW data = icon_data(NIF_ICON);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  // Destroyed only after the shell has been given the new one.
  if (previous) DestroyIcon(previous);
}

void destroy_tray() {
  TrayState& state = tray();
  if (state.added) {
    NOTIFYICONDATAW data = icon_data(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (state.icon) DestroyIcon(state.icon);
  // Drops unread clicks and the registered message number as well, so a restarting shell does not
  // bring the icon back.
  state = TrayState{};
}

std::optional<IntRect> tray_rect() {
  if (!tray().added) return std::nullopt;
  using GetRectFunction = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
  // Older systems lack this function. The module is already loaded, since Shell_NotifyIconW comes
  // from it.
  static const auto get_rect = reinterpret_cast<GetRectFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "Shell_NotifyIconGetRect")));
  if (!get_rect) return std::nullopt;
  NOTIFYICONIDENTIFIER identifier{};
  identifier.cbSize = sizeof(identifier);
  identifier.hWnd = message_window();
  identifier.uID = TRAY_ID;
  RECT rect;
  if (get_rect(&identifier, &rect) != S_OK) return std::nullopt;
  return IntRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::optional<TrayClick> next_tray_click() {
  TrayState& state = tray();
  if (state.clicks.empty()) return std::nullopt;
  TrayClick click = state.clicks.front();
  state.clicks.pop_front();
  return click;
}

}  // namespace zindle::platform
