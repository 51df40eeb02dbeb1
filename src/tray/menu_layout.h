// The tray menu's geometry: its pages, what the pointer can be over, the item rectangles
// in physical pixels, the hit tests and where the window goes next to its anchor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace zindle {

// The window as designed, in logical pixels (1/96 inch).
constexpr double MENU_LOGICAL_WIDTH = 294;
constexpr double MENU_LOGICAL_HEIGHT = 160;
// Between the anchor and the menu, logical pixels.
constexpr double MENU_GAP = 8;
// The anchor when neither the tray icon's rectangle nor the pointer is known.
constexpr platform::IntRect FALLBACK_ANCHOR{1912, 1072, 16, 16};
constexpr std::int32_t POINTER_BOX_SIDE = 16;

enum class MenuPage : std::uint8_t { Main = 255, General = 0, Recommend = 1, About = 2 };

constexpr int TAB_COUNT = 3;
constexpr std::array<MenuPage, TAB_COUNT> TAB_PAGES = {MenuPage::General, MenuPage::Recommend, MenuPage::About};

// What the pointer is over. Kinds with several items say which by an index.
enum class HoverKind : std::uint8_t {
  Nothing = 0,
  MainItem = 1,  // index 0..3
  Tab = 2,       // index 0..2
  Exit = 3,
  AutostartToggle = 4,
  StartupPetToggle = 5,
  OrderSegment = 6,  // index 0 random, 1 cycle
  AboutLink = 7,
  RecommendLink = 8,
  FullscreenToggle = 9,
};

struct MenuHover {
  HoverKind kind = HoverKind::Nothing;
  int index = 0;  // 0 for kinds without an index
  friend bool operator==(const MenuHover&, const MenuHover&) = default;
};

// What the menu asks the app to do. The tabs only switch pages and have no command.
enum class MenuCommand : std::uint8_t {
  copy_hooks_config,
  toggle_listening,
  close_all,
  close_completed,
  exit,
  toggle_autostart,
  toggle_startup_pet,
  order_random,
  order_cycle,
  open_website,
  open_recommendation,
  toggle_hide_in_fullscreen,
};

// The command of an item; nothing for the tabs and for no item.
std::optional<MenuCommand> command_of(MenuHover item);

// Whether the menu closes once the app has run the command: the general page's toggles
// and segments leave it open (redrawn with the new values).
bool closes_menu(MenuCommand command);

// A rectangle inside the window in physical pixels, every edge included.
struct PixelRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

bool contains(const PixelRect& rect, double x, double y);

// A logical rectangle scaled by l and truncated to whole pixels.
PixelRect scaled_rect(double x0, double y0, double x1, double y1, double l);

// The rectangles a drawing recorded: the tabs and the exit cell, and the drawn page's
// items. Nothing at all before the first drawing.
struct MenuRects {
  std::array<std::optional<PixelRect>, 4> main_items;
  std::optional<PixelRect> exit;
  std::array<std::optional<PixelRect>, 3> toggles;  // start with the system, first pet, fullscreen
  std::array<std::optional<PixelRect>, 2> order_segments;
  std::optional<PixelRect> about_link;
  std::optional<PixelRect> recommend_link;
  std::array<std::optional<PixelRect>, TAB_COUNT> tabs;
};

// Logical measures of the pages, shared by drawing and hit testing.
constexpr double PAGE_WIDTH = 234;
constexpr std::array<double, 4> MAIN_ITEM_Y = {0, 36, 88, 124};
constexpr std::array<double, 4> MAIN_ITEM_HEIGHT = {34, 34, 34, 36};
constexpr double TAB_HEIGHT = 40;
// The third row sits below the order control, where the notes' second line used to be.
constexpr std::array<double, 3> TOGGLE_ROW_Y = {4, 38, 108};
constexpr double TOGGLE_ROW_HEIGHT = 30;
constexpr double ORDER_X = 112;
constexpr double ORDER_Y = 80;
constexpr double SEGMENT_WIDTH = 56;
constexpr double SEGMENT_HEIGHT = 24;
constexpr double ABOUT_LINK_TOP = 92;
constexpr double ABOUT_LINK_BOTTOM = 116;
constexpr double ABOUT_LINK_PADDING = 4;

// The rectangles of one page at scale l. The links' rectangles depend on the width of
// their text (physical pixels) and, for the about page, on where it starts (logical x).
struct LinkMeasures {
  double about_x = 0;
  double about_width = 0;
  double recommend_width = 0;
};
MenuRects page_rects(MenuPage page, double l, const LinkMeasures& links);

// The first item under (x, y): a tab, the exit cell, then the current page's items.
MenuHover hit_test(const MenuRects& rects, MenuPage page, double x, double y);

// Where the menu goes: the anchor's rectangle, else a box round the pointer, else the
// fallback anchor.
platform::IntRect menu_anchor(std::optional<platform::IntRect> tray, std::optional<platform::IntPoint> cursor);

// The first monitor holding the anchor's centre (left and top edges included), else the
// primary one, else the first; nothing without monitors.
std::optional<platform::IntRect> monitor_for(platform::IntRect anchor, std::span<const platform::Monitor> monitors);

// The window's rectangle at scale l: above the anchor when it fits on the monitor, else
// below, then kept inside the monitor. Without a monitor: above unless that goes past y 0,
// and not kept anywhere.
platform::IntRect menu_geometry(platform::IntRect anchor, std::optional<platform::IntRect> monitor, double l);

}  // namespace zindle
