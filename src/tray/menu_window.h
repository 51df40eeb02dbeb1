// The open menu: its window next to the tray icon (or the pointer), the page and item under
// the pointer, and what a press on it asks for. The app runs the commands and closes it.
#pragma once

#include <optional>

#include "canvas/pixmap.h"
#include "platform/owned_window.h"
#include "platform/platform.h"
#include "tray/menu_draw.h"
#include "tray/menu_layout.h"

namespace zindle {

constexpr const char* MENU_TITLE = "Zindle · 托盘菜单";

struct PointerPosition {
  double x = -1;  // physical pixels inside the window; (-1, -1) before any movement
  double y = -1;
};

struct MenuWindow {
  MenuHover hover;
  OwnedWindow window;  // destroyed with the menu
  PointerPosition last_pointer;
  canvas::Pixmap pixmap;       // the last drawn picture
  platform::IntRect geometry;  // on the screen, physical pixels, as placed
  platform::IntRect anchor;    // what it was placed against
  MenuRects rects;             // as the last drawing recorded them; none before it
  MenuPage page = MenuPage::Main;
};

// Opens the menu next to the anchor (the tray icon, or a box round the pointer: see
// menu_anchor) on the anchor's monitor, without taking the focus, and draws it. Nothing
// when the platform cannot make the window.
std::optional<MenuWindow> open_menu(const MenuValues& values, platform::IntRect anchor);

// Draws the current page and hover at the window's scale and presents it. When the
// picture cannot be made the previous one and its rectangles stay and are shown again.
void draw_menu_window(MenuWindow& menu, const MenuValues& values);

// Shows the last drawn picture again (the platform asked for a redraw).
void present_menu(const MenuWindow& menu);

// The pointer moved to (x, y) inside the window: pages follow the tabs under it, the
// hover and the cursor shape follow the item. Returns whether the menu must be drawn again.
bool menu_pointer_moved(MenuWindow& menu, double x, double y);

// The pointer left the window: back to the main page. Returns whether to draw again.
bool menu_pointer_left(MenuWindow& menu);

// What a left press at the last pointer position asks for.
struct MenuPress {
  std::optional<MenuCommand> command;  // for the app to run (see closes_menu)
  bool redraw = false;                 // a tab was clicked and its page is now shown
};
MenuPress menu_left_pressed(MenuWindow& menu);

// Whether a press at the screen position falls outside both the menu and its anchor
// (left and top edges inside, right and bottom outside), so the menu should close.
bool press_outside_menu(const MenuWindow& menu, platform::IntPoint screen);

}  // namespace zindle
