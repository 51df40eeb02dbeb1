// The notification-area icon: shown in colour while listening and in grey while paused; a
// left or right click on it opens or closes the menu.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "tray/icon_image.h"
#include "tray/menu_layout.h"

namespace zindle {

inline constexpr const char* TRAY_TOOLTIP = "Zindle（点击打开菜单）";

// Owns the platform's tray icon and removes it when dropped. Without one (the platform
// refused it) every operation below does nothing.
struct TrayIcon {
  TrayIcons icons;
  bool exists = false;
  bool shows_listening = true;

  TrayIcon() = default;
  TrayIcon(TrayIcon&& other) noexcept;
  TrayIcon& operator=(TrayIcon&& other) noexcept;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();
};

// Adds the icon with the active picture and the tooltip. On X11 with no tray running the
// icon still exists and docks as soon as a tray appears.
TrayIcon create_tray_icon(TrayIcons icons);

void show_listening_state(TrayIcon& tray, bool listening);

// The icon's screen rectangle, when there is an icon and the platform can tell.
std::optional<platform::IntRect> tray_rectangle(const TrayIcon& tray);

// Whether this click opens or closes the menu: a left or right button's release that is
// not part of a double-click. Presses, the middle button and double-clicks do nothing.
bool toggles_menu(const platform::TrayClick& click);

// Takes the queued clicks up to and including the first that toggles the menu and returns
// that one; later clicks wait for the next call.
std::optional<platform::TrayClick> take_menu_toggle(TrayIcon& tray);

// What the menu opened by the click is placed against: the icon when its rectangle is
// known, else a box round where the tray says the click was, else round the pointer.
platform::IntRect click_anchor(const TrayIcon& tray, const platform::TrayClick& click);

}  // namespace zindle
