/*
 * Keeps the menu's window, picture and item rectangles in step with the pointer. open_menu
 * creates, places, shows and draws the window; after that, pointer moves change the page and
 * hover, and a true result tells the caller to run draw_menu_window. That drawing records the
 * rectangles which the next hit tests read. Presses are judged from the stored pointer position.
 */
#include "tray/menu_window.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zindle {
namespace {

bool holds(const platform::IntRect& rect, platform::IntPoint point) {
  return point.x >= rect.x && point.y >= rect.y && std::int64_t{point.x} < std::int64_t{rect.x} + rect.width &&
         std::int64_t{point.y} < std::int64_t{rect.y} + rect.height;
}

void show_cursor_for(const MenuWindow& menu) {
  platform::set_cursor_shape(menu.window.id(), menu.hover.kind == HoverKind::Nothing ? platform::CursorShape::Arrow
                                                                                     : platform::CursorShape::Hand);
}

}  // namespace

std::optional<MenuWindow> open_menu(const MenuValues& values, platform::IntRect anchor) {
  platform::WindowSpec spec;
  spec.title = MENU_TITLE;
  spec.logical_width = MENU_LOGICAL_WIDTH;
  spec.logical_height = MENU_LOGICAL_HEIGHT;
  // Made on the anchor's monitor, so that its scale factor is that monitor's.
  spec.position = {anchor.x, anchor.y};
  spec.resizable = false;
  const auto window = platform::create_window(spec);
  if (!window) return std::nullopt;

  MenuWindow menu;
  menu.window = OwnedWindow(*window);
  menu.anchor = anchor;
  // A small picture to present should the first drawing fail.
  menu.pixmap = *canvas::create_pixmap(2, 2);
  platform::apply_pet_styles(*window);

  const std::vector<platform::Monitor> monitors = platform::monitors();
  menu.geometry = menu_geometry(anchor, monitor_for(anchor, monitors), platform::scale_factor(*window));
  platform::move_window(*window, {menu.geometry.x, menu.geometry.y});
  platform::show_window(*window);
  draw_menu_window(menu, values);
  return menu;
}

void draw_menu_window(MenuWindow& menu, const MenuValues& values) {
  if (auto picture = draw_menu(menu.page, menu.hover, values, platform::scale_factor(menu.window.id()))) {
    // Picture and rectangles change together, so hit tests match what is on the screen.
    menu.pixmap = std::move(picture->pixmap);
    menu.rects = picture->rects;
  }
  present_menu(menu);
}

void present_menu(const MenuWindow& menu) {
  platform::present(menu.window.id(), {menu.pixmap.pixels.data(), menu.pixmap.width, menu.pixmap.height});
}

bool menu_pointer_moved(MenuWindow& menu, double x, double y) {
  const MenuPage page_before = menu.page;
  const MenuHover hover_before = menu.hover;
  menu.last_pointer = {x, y};
  // One negative coordinate is enough to count as having left; menu_pointer_left relies on this.
  if (x < 0 || y < 0) {
    menu.page = MenuPage::Main;
  } else {
    // Hovering over a tab switches the page at once; anywhere else in the window the page stays.
    for (int j = 0; j < TAB_COUNT; ++j) {
      if (menu.rects.tabs[j] && contains(*menu.rects.tabs[j], x, y)) {
        menu.page = TAB_PAGES[j];
        break;
      }
    }
  }
  // After a page change the rectangles are still the old page's, but the pointer is then on a tab
  // or outside, and neither depends on the page's items.
  menu.hover = hit_test(menu.rects, menu.page, x, y);
  show_cursor_for(menu);
  return menu.page != page_before || menu.hover != hover_before;
}

bool menu_pointer_left(MenuWindow& menu) { return menu_pointer_moved(menu, -1, -1); }

MenuPress menu_left_pressed(MenuWindow& menu) {
  // The last reported position, not the press's own: it is what the picture shows.
  const MenuHover item = hit_test(menu.rects, menu.page, menu.last_pointer.x, menu.last_pointer.y);
  if (item.kind != HoverKind::Tab) return {command_of(item), false};
  const MenuPage page = TAB_PAGES[item.index];
  // Hovering has normally shown the page already, so a press on its tab asks for nothing.
  if (page == menu.page) return {};
  menu.page = page;
  menu.hover = {};
  show_cursor_for(menu);
  return {std::nullopt, true};
}

bool press_outside_menu(const MenuWindow& menu, platform::IntPoint screen) {
  // The anchor counts as inside because the icon toggles the menu on release: closing on the press
  // would let that release open it again.
  return !holds(menu.anchor, screen) && !holds(menu.geometry, screen);
}

}  // namespace zindle
