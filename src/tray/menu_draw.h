// Drawing the tray menu: one page, the tabs and the exit cell, into a premultiplied
// pixmap at the window's scale, recording where each item ended up.
#pragma once

#include <optional>
#include <string_view>

#include "canvas/pixmap.h"
#include "tray/menu_layout.h"

namespace zindle {

// The settings and states the menu shows, as the app has them now.
struct MenuValues {
  bool paused = false;  // hook notifications are not passed on
  bool random_order = false;
  bool startup_pet = false;
  bool autostart = false;
  bool hide_in_fullscreen = false;
};

inline constexpr const char* FULLSCREEN_TOGGLE_LABEL = "全屏时隐藏宠物";

struct MenuPicture {
  canvas::Pixmap pixmap;  // trunc(294 l) x trunc(160 l)
  MenuRects rects;
};

// The whole menu at scale l; nothing when its pixmap cannot be made.
std::optional<MenuPicture> draw_menu(MenuPage page, MenuHover hover, const MenuValues& values, double l);

// The host name of a web address ("docs.claude.com" for "https://docs.claude.com/en"),
// without user name or port; the whole text when it has no "scheme://".
std::string_view host_name_of(std::string_view url);

}  // namespace zindle
