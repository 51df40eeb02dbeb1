/*
 * Turns the menu's logical measures into physical rectangles, finds the item under a point, maps
 * items to commands and works out where the window goes. page_rects fills the tabs, the exit cell
 * and the items of one page; the other optionals stay empty, so hit_test passes over them. For
 * placement, menu_anchor picks a rectangle, monitor_for finds the monitor for it, and
 * menu_geometry takes both. Nothing here keeps state between calls.
 */
#include "tray/menu_layout.h"

#include <algorithm>
#include <cmath>

namespace zindle {
namespace {

// The tabs and the exit cell share the column right of the page, 234 to 294 logical pixels.
constexpr double TAB_X0 = PAGE_WIDTH;
constexpr double TAB_X1 = MENU_LOGICAL_WIDTH;
constexpr double RECOMMEND_LINK_X0 = 24;
constexpr double RECOMMEND_LINK_Y0 = 100;
constexpr double RECOMMEND_LINK_Y1 = 130;
// The link's right edge is this times the scale plus the text's physical width: at 1.5 with a text
// of 100 pixels, 54 + 100 = 154.
constexpr double RECOMMEND_LINK_X1_BEYOND_TEXT = 36;

bool in(const std::optional<PixelRect>& rect, double x, double y) { return rect && contains(*rect, x, y); }

// The first rectangle of the list holding the point.
std::optional<int> first_hit(std::span<const std::optional<PixelRect>> rects, double x, double y) {
  // Neighbours share their edge pixel because contains includes both edges, so the lower index
  // wins: at scale 1, y = 40 lies on tabs 0 and 1 and gives 0.
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (in(rects[i], x, y)) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Reads the given page's rectangles alone. If the rectangles were recorded for another page, these
// optionals are empty and the result is Nothing.
MenuHover page_hit(const MenuRects& rects, MenuPage page, double x, double y) {
  switch (page) {
    case MenuPage::Main:
      if (const auto i = first_hit(rects.main_items, x, y)) return {HoverKind::MainItem, *i};
      break;
    case MenuPage::General:
      if (in(rects.toggles[0], x, y)) return {HoverKind::AutostartToggle, 0};
      if (in(rects.toggles[1], x, y)) return {HoverKind::StartupPetToggle, 0};
      if (const auto i = first_hit(rects.order_segments, x, y)) return {HoverKind::OrderSegment, *i};
      // The third toggle row lies below the order segments: logical 108 to 138 against 80 to 104,
      // so the order of these tests decides nothing.
      if (in(rects.toggles[2], x, y)) return {HoverKind::FullscreenToggle, 0};
      break;
    case MenuPage::About:
      if (in(rects.about_link, x, y)) return {HoverKind::AboutLink, 0};
      break;
    case MenuPage::Recommend:
      if (in(rects.recommend_link, x, y)) return {HoverKind::RecommendLink, 0};
      break;
  }
  return {};
}

// Right and bottom edges are outside, so monitors side by side do not both claim their border: x =
// 1920 is not in a monitor 1920 wide at x 0.
bool holds(const platform::IntRect& rect, std::int64_t x, std::int64_t y) {
  return x >= rect.x && y >= rect.y && x < std::int64_t{rect.x} + rect.width && y < std::int64_t{rect.y} + rect.height;
}

// value clamped to [low, max(low, high)], in 64 bits so that no edge overflows.
std::int64_t clamp_from(std::int64_t value, std::int64_t low, std::int64_t high) {
  // std::clamp needs low <= high, which fails when the window is larger than the monitor. Then low
  // wins and the window's top left stays in view: value 50, low 0, high -20 gives 0.
  return std::clamp(value, low, std::max(low, high));
}

}  // namespace

std::optional<MenuCommand> command_of(MenuHover item) {
  switch (item.kind) {
    case HoverKind::MainItem: {
      // In the order of MAIN_ITEM_Y, top to bottom; the index from hit_test picks the entry, so
      // both lists must change together.
      constexpr MenuCommand MAIN_COMMANDS[] = {MenuCommand::copy_hooks_config, MenuCommand::toggle_listening,
                                               MenuCommand::close_all, MenuCommand::close_completed};
      if (item.index < 0 || item.index > 3) return std::nullopt;
      return MAIN_COMMANDS[item.index];
    }
    case HoverKind::Exit: return MenuCommand::exit;
    case HoverKind::AutostartToggle: return MenuCommand::toggle_autostart;
    case HoverKind::StartupPetToggle: return MenuCommand::toggle_startup_pet;
    case HoverKind::OrderSegment: return item.index == 0 ? MenuCommand::order_random : MenuCommand::order_cycle;
    case HoverKind::AboutLink: return MenuCommand::open_website;
    case HoverKind::RecommendLink: return MenuCommand::open_recommendation;
    case HoverKind::FullscreenToggle: return MenuCommand::toggle_hide_in_fullscreen;
    case HoverKind::Nothing:
    case HoverKind::Tab: break;
  }
  return std::nullopt;
}

bool closes_menu(MenuCommand command) {
  switch (command) {
    case MenuCommand::toggle_autostart:
    case MenuCommand::toggle_startup_pet:
    case MenuCommand::toggle_hide_in_fullscreen:
    case MenuCommand::order_random:
    case MenuCommand::order_cycle: return false;
    // A command added later closes the menu unless it is listed above.
    default: return true;
  }
}

bool contains(const PixelRect& rect, double x, double y) {
  return x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1;
}

PixelRect scaled_rect(double x0, double y0, double x1, double y1, double l) {
  // The cast drops the fraction: 234 at scale 1.25 is 292.5 and becomes 292. Rectangles that meet
  // at a logical edge get the same pixel edge, so no gap opens between them.
  const auto scaled = [l](double value) { return static_cast<std::int32_t>(value * l); };
  return {scaled(x0), scaled(y0), scaled(x1), scaled(y1)};
}

MenuRects page_rects(MenuPage page, double l, const LinkMeasures& links) {
  MenuRects rects;
  for (int j = 0; j < TAB_COUNT; ++j)
    rects.tabs[j] = scaled_rect(TAB_X0, TAB_HEIGHT * j, TAB_X1, TAB_HEIGHT * (j + 1), l);
  // Takes what the three tabs leave of the column, logical 120 to 160.
  rects.exit = scaled_rect(TAB_X0, TAB_HEIGHT * TAB_COUNT, TAB_X1, MENU_LOGICAL_HEIGHT, l);
  switch (page) {
    case MenuPage::Main:
      for (std::size_t i = 0; i < rects.main_items.size(); ++i) {
        rects.main_items[i] = scaled_rect(0, MAIN_ITEM_Y[i], PAGE_WIDTH, MAIN_ITEM_Y[i] + MAIN_ITEM_HEIGHT[i], l);
      }
      break;
    case MenuPage::General:
      for (std::size_t i = 0; i < rects.toggles.size(); ++i) {
        rects.toggles[i] = scaled_rect(0, TOGGLE_ROW_Y[i], PAGE_WIDTH, TOGGLE_ROW_Y[i] + TOGGLE_ROW_HEIGHT, l);
      }
      for (std::size_t i = 0; i < rects.order_segments.size(); ++i) {
        const double x0 = ORDER_X + SEGMENT_WIDTH * static_cast<double>(i);
        rects.order_segments[i] = scaled_rect(x0, ORDER_Y, x0 + SEGMENT_WIDTH, ORDER_Y + SEGMENT_HEIGHT, l);
      }
      break;
    case MenuPage::About: {
      // The text's width is already physical; only the logical parts are scaled.
      const double padding = ABOUT_LINK_PADDING * l;
      // At scale 1.5 with about_x 20 and a width of 90, x is 30 and the padding 6, so the link
      // spans 24 to 126.
      const double x = links.about_x * l;
      rects.about_link = PixelRect{
          static_cast<std::int32_t>(x - padding), static_cast<std::int32_t>(ABOUT_LINK_TOP * l),
          static_cast<std::int32_t>(x + links.about_width + padding), static_cast<std::int32_t>(ABOUT_LINK_BOTTOM * l)};
      break;
    }
    case MenuPage::Recommend:
      rects.recommend_link =
          PixelRect{static_cast<std::int32_t>(RECOMMEND_LINK_X0 * l), static_cast<std::int32_t>(RECOMMEND_LINK_Y0 * l),
                    static_cast<std::int32_t>(RECOMMEND_LINK_X1_BEYOND_TEXT * l + links.recommend_width),
                    static_cast<std::int32_t>(RECOMMEND_LINK_Y1 * l)};
      break;
  }
  return rects;
}

MenuHover hit_test(const MenuRects& rects, MenuPage page, double x, double y) {
  // Tabs come first, so the edges they share with the page (x = 234 at scale 1) and with the exit
  // cell (y = 120) count as tab.
  if (const auto j = first_hit(rects.tabs, x, y)) return {HoverKind::Tab, *j};
  if (in(rects.exit, x, y)) return {HoverKind::Exit, 0};
  return page_hit(rects, page, x, y);
}

platform::IntRect menu_anchor(std::optional<platform::IntRect> tray, std::optional<platform::IntPoint> cursor) {
  if (tray) return *tray;
  if (cursor) {
    // Centres the box on the pointer: (500, 400) gives a box at (492, 392).
    constexpr std::int32_t HALF = POINTER_BOX_SIDE / 2;
    return {cursor->x - HALF, cursor->y - HALF, POINTER_BOX_SIDE, POINTER_BOX_SIDE};
  }
  return FALLBACK_ANCHOR;
}

std::optional<platform::IntRect> monitor_for(platform::IntRect anchor, std::span<const platform::Monitor> monitors) {
  // FALLBACK_ANCHOR's centre is (1920, 1080), just outside a single 1920 x 1080 monitor at the
  // origin, so that case ends at the primary monitor below.
  const std::int64_t cx = std::int64_t{anchor.x} + anchor.width / 2;
  const std::int64_t cy = std::int64_t{anchor.y} + anchor.height / 2;
  for (const platform::Monitor& monitor : monitors) {
    if (holds(monitor.rect, cx, cy)) return monitor.rect;
  }
  for (const platform::Monitor& monitor : monitors) {
    if (monitor.primary) return monitor.rect;
  }
  if (!monitors.empty()) return monitors.front().rect;
  return std::nullopt;
}

platform::IntRect menu_geometry(platform::IntRect anchor, std::optional<platform::IntRect> monitor, double l) {
  // Rounded up so that a fractional size is not cut: at 1.25 the width 367.5 becomes 368.
  const auto width = static_cast<std::int32_t>(std::ceil(MENU_LOGICAL_WIDTH * l));
  const auto height = static_cast<std::int32_t>(std::ceil(MENU_LOGICAL_HEIGHT * l));
  const auto gap = static_cast<std::int64_t>(std::lround(MENU_GAP * l));
  const std::int64_t above = std::int64_t{anchor.y} - gap - height;
  const std::int64_t below = std::int64_t{anchor.y} + anchor.height + gap;
  std::int64_t x = anchor.x;
  // With the anchor at y 1050 and scale 1, above is 1050 - 8 - 160 = 882, which fits a monitor
  // starting at y 0.
  std::int64_t y = above >= (monitor ? monitor->y : 0) ? above : below;
  if (monitor) {
    // On a monitor 1920 wide at x 0 the largest x is 1920 - 294 = 1626, so an anchor at 1800 moves
    // the menu left. When neither above nor below fits, the same clamp on y may lay the menu over
    // its anchor.
    x = clamp_from(x, monitor->x, std::int64_t{monitor->x} + monitor->width - width);
    y = clamp_from(y, monitor->y, std::int64_t{monitor->y} + monitor->height - height);
  }
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width, height};
}

}  // namespace zindle
