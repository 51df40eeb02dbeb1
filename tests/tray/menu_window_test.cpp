/*
 * Runs the tray menu against the headless platform and checks what is recorded there: position,
 * picture and cursor, and the commands that presses return. A pointer position sets the hover and
 * may switch the page; drawing then stores that page's hit rectangles in the menu, so a requested
 * redraw has to happen before points on the new page can be hit. A press carries no position of
 * its own and acts on the last hover. The platform's state is shared by all tests, hence the reset
 * before each one.
 */
#include "tray/menu_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "platform/headless/headless.h"

namespace zindle {

// Failures name a command by its place in the list.
void PrintTo(MenuCommand command, std::ostream* out) { *out << "command " << static_cast<int>(command); }

namespace {

namespace headless = platform::headless;
using platform::IntPoint;
using platform::IntRect;
using platform::Monitor;

const Monitor PRIMARY{{0, 0, 1920, 1080}, true, 96.0};
const IntRect TASKBAR_ICON{1000, 1040, 24, 40};

class MenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  // The pointer is passed on only when there is no icon rectangle, so it cannot influence a menu
  // that belongs to an icon. Scale and tray have to be set first, because opening fixes the
  // window's size and position.
  MenuWindow open(double scale = 1.0, std::optional<IntRect> tray = TASKBAR_ICON) {
    headless::set_window_scale(scale);
    headless::set_tray_rect(tray);
    if (tray) platform::create_tray({}, "");
    const auto icon = platform::tray_rect();
    auto menu = open_menu(values, menu_anchor(icon, icon ? std::nullopt : platform::cursor_position()));
    EXPECT_TRUE(menu.has_value());
    return std::move(*menu);
  }

  // Moves the pointer as the platform reports it (logical point times the scale) and
  // redraws when the menu asks, as the app does.
  bool move(MenuWindow& menu, double x, double y, double scale = 1.0) {
    const bool redraw = menu_pointer_moved(menu, x * scale, y * scale);
    // Drawing also refreshes menu.rects. Without it, a page opened by this move would still be
    // tested against the previous page's rectangles.
    if (redraw) draw_menu_window(menu, values);
    return redraw;
  }

  platform::CursorShape cursor(const MenuWindow& menu) { return headless::window(menu.window.id())->cursor; }

  MenuValues values;
};

// Left edges are aligned and the menu goes 8 logical px above the anchor, or below it for an icon
// at the top edge; then it is pulled into the monitor that holds the anchor's centre. In the first
// case y = 1040 - 8 - 160 = 872, at 150 % it is 1040 - 12 - 240 = 788.
TEST_F(MenuWindowTest, PlacedNextToItsAnchorInsideTheAnchorsMonitor) {
  const Monitor right_of_primary{{1920, 0, 1280, 1024}, false, 96.0};
  const Monitor left_above_primary{{-1280, -200, 1280, 1024}, false, 96.0};
  struct Case {
    const char* proves;
    std::vector<Monitor> monitors;
    std::optional<IntRect> tray;
    // Also set in the first case, where the icon has to win over it.
    std::optional<IntPoint> cursor;
    double scale;
    IntRect anchor;
    IntRect geometry;
  };
  // Near the right edge x = 1920 - 294 = 1626. On the shared edge the centre is 1908 + 12 = 1920,
  // the right monitor's first column, so the menu moves from 1908 to 1920. The last-resort box is
  // centred on (1920, 1080), which lies on neither monitor; there the primary flag decides, not
  // the order of the list.
  const Case cases[] = {
      {"icon at the bottom edge: above it, 8 px between",
       {PRIMARY},
       TASKBAR_ICON,
       IntPoint{5, 5},
       1,
       TASKBAR_ICON,
       {1000, 872, 294, 160}},
      {"icon at the top edge: below it",
       {PRIMARY},
       IntRect{1000, 0, 24, 24},
       std::nullopt,
       1,
       {1000, 0, 24, 24},
       {1000, 32, 294, 160}},
      {"150 %: 441 x 240 and a 12 px gap",
       {PRIMARY},
       TASKBAR_ICON,
       std::nullopt,
       1.5,
       TASKBAR_ICON,
       {1000, 788, 441, 240}},
      {"125 %: the size rounds up (368), the gap to nearest (10)",
       {PRIMARY},
       TASKBAR_ICON,
       std::nullopt,
       1.25,
       TASKBAR_ICON,
       {1000, 830, 368, 200}},
      {"near the right edge: pulled inside",
       {PRIMARY},
       IntRect{1900, 1040, 20, 40},
       std::nullopt,
       1,
       {1900, 1040, 20, 40},
       {1626, 872, 294, 160}},
      {"on a second monitor, right of the primary",
       {PRIMARY, right_of_primary},
       IntRect{3150, 990, 24, 34},
       std::nullopt,
       1,
       {3150, 990, 24, 34},
       {2906, 822, 294, 160}},
      {"on a monitor at negative coordinates, at its top edge",
       {PRIMARY, left_above_primary},
       IntRect{-1270, -200, 24, 24},
       std::nullopt,
       1,
       {-1270, -200, 24, 24},
       {-1270, -168, 294, 160}},
      {"a centre on the shared edge belongs to the monitor on its right",
       {PRIMARY, right_of_primary},
       IntRect{1908, 500, 24, 24},
       std::nullopt,
       1,
       {1908, 500, 24, 24},
       {1920, 332, 294, 160}},
      {"no icon rectangle: a 16 px box round the pointer",
       {PRIMARY},
       std::nullopt,
       IntPoint{700, 500},
       1,
       {692, 492, 16, 16},
       {692, 324, 294, 160}},
      {"no icon and no pointer: (1912, 1072), on the primary even when it is listed second",
       {right_of_primary, PRIMARY},
       std::nullopt,
       std::nullopt,
       1,
       {1912, 1072, 16, 16},
       {1626, 904, 294, 160}},
      {"a monitor lower than the menu: pinned to its top",
       {Monitor{{0, 0, 800, 100}, true, 96.0}},
       IntRect{10, 0, 24, 24},
       std::nullopt,
       1,
       {10, 0, 24, 24},
       {10, 0, 294, 160}},
  };
  for (const Case& c : cases) {
    headless::reset();
    headless::set_monitors(c.monitors);
    headless::set_cursor(c.cursor);
    const MenuWindow menu = open(c.scale, c.tray);
    EXPECT_EQ(menu.anchor, c.anchor) << c.proves;
    EXPECT_EQ(menu.geometry, c.geometry) << c.proves;
    EXPECT_EQ(headless::window(menu.window.id())->position, (IntPoint{c.geometry.x, c.geometry.y})) << c.proves;
  }
}

// The window is requested in logical size and its picture made in physical pixels: 294 x 1.5 =
// 441, 160 x 1.5 = 240. Opening already draws once, which is why the first item has a rectangle
// before the pointer has moved.
TEST_F(MenuWindowTest, OpensAsAShownUnfocusableWindowShowingTheMainPage) {
  const MenuWindow menu = open(1.5);
  const auto* window = headless::window(menu.window.id());
  EXPECT_EQ(window->spec.title, "Zindle · 托盘菜单");
  EXPECT_EQ(window->spec.logical_width, 294);
  EXPECT_EQ(window->spec.logical_height, 160);
  EXPECT_FALSE(window->spec.resizable);
  EXPECT_TRUE(window->visible);
  EXPECT_GE(window->styles_applied, 1);
  EXPECT_EQ(window->frame_width, 441);
  EXPECT_EQ(window->frame_height, 240);
  EXPECT_EQ(menu.page, MenuPage::Main);
  EXPECT_EQ(menu.hover, MenuHover{});
  EXPECT_TRUE(menu.rects.main_items[0].has_value());
}

// Calls open_menu directly, since open() expects a menu. A failed creation gives an empty result
// and leaves no window behind.
TEST_F(MenuWindowTest, NoWindowNoMenu) {
  headless::fail_window_creations(1);
  EXPECT_FALSE(open_menu(values, FALLBACK_ANCHOR).has_value());
  EXPECT_TRUE(headless::windows().empty());
}

TEST_F(MenuWindowTest, ClosingDestroysTheWindow) {
  std::optional<MenuWindow> menu = open();
  menu.reset();
  EXPECT_TRUE(headless::windows().empty());
}

// One long walk: each row starts from the page, hover and rectangles left by the row before, so
// rows cannot be reordered. Hovering a tab is enough to open its page, and moving off the tab
// keeps it open.
TEST_F(MenuWindowTest, PagesFollowTheTabsAndTheMainPageReturnsWhenThePointerLeaves) {
  using platform::CursorShape;
  struct Step {
    const char* proves;
    std::optional<PointerPosition> to;  // logical; nothing: the pointer leaves
    MenuPage page;
    MenuHover hover;
    CursorShape cursor;
    bool redraw;
  };
  // Tabs are 40 logical px high: y 20 is tab 0, y 100 is tab 2, and y 140 is 退出, which has its own
  // hover kind and opens no page.
  const Step steps[] = {
      {"onto 关于: its page opens",
       PointerPosition{264, 100},
       MenuPage::About,
       {HoverKind::Tab, 2},
       CursorShape::Hand,
       true},
      {"within the same tab: nothing to draw",
       PointerPosition{270, 110},
       MenuPage::About,
       {HoverKind::Tab, 2},
       CursorShape::Hand,
       false},
      {"left onto the page: it stays", PointerPosition{100, 60}, MenuPage::About, {}, CursorShape::Arrow, true},
      {"onto the website link",
       PointerPosition{60, 104},
       MenuPage::About,
       {HoverKind::AboutLink, 0},
       CursorShape::Hand,
       true},
      {"onto 通用", PointerPosition{264, 20}, MenuPage::General, {HoverKind::Tab, 0}, CursorShape::Hand, true},
      {"onto the first-pet toggle row",
       PointerPosition{100, 50},
       MenuPage::General,
       {HoverKind::StartupPetToggle, 0},
       CursorShape::Hand,
       true},
      {"onto 退出: the page stays",
       PointerPosition{264, 140},
       MenuPage::General,
       {HoverKind::Exit, 0},
       CursorShape::Hand,
       true},
      {"out of the window: the main page", std::nullopt, MenuPage::Main, {}, CursorShape::Arrow, true},
      {"out again: nothing to draw", std::nullopt, MenuPage::Main, {}, CursorShape::Arrow, false},
      {"onto a main item",
       PointerPosition{100, 100},
       MenuPage::Main,
       {HoverKind::MainItem, 2},
       CursorShape::Hand,
       true},
  };
  for (const double scale : {1.0, 1.5}) {
    headless::reset();
    MenuWindow menu = open(scale);
    for (const Step& step : steps) {
      const bool redraw = step.to ? move(menu, step.to->x, step.to->y, scale) : menu_pointer_left(menu);
      // move() draws by itself, leaving does not. Without this the General page's rectangles would
      // stay, and the last row would be tested against them instead of the main items.
      if (!step.to && redraw) draw_menu_window(menu, values);
      EXPECT_EQ(redraw, step.redraw) << step.proves << " at " << scale;
      EXPECT_EQ(menu.page, step.page) << step.proves << " at " << scale;
      EXPECT_EQ(menu.hover, step.hover) << step.proves << " at " << scale;
      EXPECT_EQ(cursor(menu), step.cursor) << step.proves << " at " << scale;
    }
  }
}

TEST_F(MenuWindowTest, PressesHitEveryEdgeOfAnItemAndNothingBeyond) {
  struct Case {
    const char* proves;
    MenuPage page;
    double scale;
    double x, y;  // physical
    std::optional<MenuCommand> command;
    // Differs from page only where the point lies on a tab, because moving there opens that tab's
    // page before the press.
    MenuPage page_after;
  };
  const Case cases[] = {
      {"top-left corner", MenuPage::Main, 1, 0, 0, MenuCommand::copy_hooks_config, MenuPage::Main},
      {"bottom edge y 34", MenuPage::Main, 1, 100, 34, MenuCommand::copy_hooks_config, MenuPage::Main},
      {"the gap between two items", MenuPage::Main, 1, 100, 35, std::nullopt, MenuPage::Main},
      {"top edge y 36", MenuPage::Main, 1, 100, 36, MenuCommand::toggle_listening, MenuPage::Main},
      {"below the separator", MenuPage::Main, 1, 100, 88, MenuCommand::close_all, MenuPage::Main},
      {"last item's bottom edge", MenuPage::Main, 1, 100, 160, MenuCommand::close_completed, MenuPage::Main},
      {"x 234 is the tabs' first", MenuPage::Main, 1, 234, 10, std::nullopt, MenuPage::General},
      {"the edge shared by 关于 and 退出 is the tab's", MenuPage::About, 1, 250, 120, std::nullopt, MenuPage::About},
      {"退出 just below it", MenuPage::Main, 1, 250, 121, MenuCommand::exit, MenuPage::Main},
      {"150 %: bottom edge 51", MenuPage::Main, 1.5, 10, 51, MenuCommand::copy_hooks_config, MenuPage::Main},
      {"150 %: past it", MenuPage::Main, 1.5, 10, 51.5, std::nullopt, MenuPage::Main},
      {"150 %: next item from 54", MenuPage::Main, 1.5, 10, 54, MenuCommand::toggle_listening, MenuPage::Main},
      {"125 %: 42.5 truncates to 42", MenuPage::Main, 1.25, 10, 42, MenuCommand::copy_hooks_config, MenuPage::Main},
      {"125 %: so 42.2 is past it", MenuPage::Main, 1.25, 10, 42.2, std::nullopt, MenuPage::Main},
      {"toggle row 1's bottom edge", MenuPage::General, 1.5, 10, 51, MenuCommand::toggle_autostart, MenuPage::General},
      {"between the toggle rows", MenuPage::General, 1.5, 10, 54, std::nullopt, MenuPage::General},
      {"toggle row 2's top edge", MenuPage::General, 1.5, 10, 57, MenuCommand::toggle_startup_pet, MenuPage::General},
      {"segments' shared edge is 随机's", MenuPage::General, 1.5, 252, 130, MenuCommand::order_random,
       MenuPage::General},
      {"just right of it is 循环", MenuPage::General, 1.5, 252.5, 130, MenuCommand::order_cycle, MenuPage::General},
      {"segments' bottom edge", MenuPage::General, 1.5, 200, 156, MenuCommand::order_random, MenuPage::General},
      {"below the segments", MenuPage::General, 1.5, 200, 156.5, std::nullopt, MenuPage::General},
      {"toggle row 3 starts below the segments", MenuPage::General, 1.5, 10, 161.9, std::nullopt, MenuPage::General},
      {"toggle row 3's top edge", MenuPage::General, 1.5, 10, 162, MenuCommand::toggle_hide_in_fullscreen,
       MenuPage::General},
      {"toggle row 3's bottom edge", MenuPage::General, 1.5, 230, 207, MenuCommand::toggle_hide_in_fullscreen,
       MenuPage::General},
      {"the note below it is no item", MenuPage::General, 1.5, 10, 207.5, std::nullopt, MenuPage::General},
      {"main items are not on other pages", MenuPage::General, 1, 10, 150, std::nullopt, MenuPage::General},
  };
  for (const Case& c : cases) {
    headless::reset();
    MenuWindow menu = open(c.scale);
    // A page's number is its tab's place: About is 2, so y = 20 + 40 x 2 = 100, the middle of the
    // third tab. The main page needs no move, as a new menu shows it.
    if (c.page != MenuPage::Main) move(menu, 264, 20 + 40 * static_cast<int>(c.page), c.scale);
    ASSERT_EQ(menu.page, c.page) << c.proves;
    // Bypasses move(), which would scale points that are physical already.
    if (menu_pointer_moved(menu, c.x, c.y)) draw_menu_window(menu, values);
    const MenuPress press = menu_left_pressed(menu);
    EXPECT_EQ(press.command, c.command) << c.proves;
    EXPECT_FALSE(press.redraw) << c.proves;
    EXPECT_EQ(menu.page, c.page_after) << c.proves;
    if (c.command) {
      // Commands on the General page change settings and leave the menu open; the others tried
      // here, 退出 included, close it.
      EXPECT_EQ(closes_menu(*c.command), c.page != MenuPage::General) << c.proves;
    }
  }
}

// A link is as wide as its text, so its rectangle is read from menu.rects once the page is drawn.
// The corner (x1, y1) is still a hit; one pixel further right is not.
TEST_F(MenuWindowTest, LinksReachTheLastPixelOfTheirRectangle) {
  struct Case {
    MenuPage page;
    MenuCommand command;
  };
  for (const Case c : {Case{MenuPage::About, MenuCommand::open_website},
                       Case{MenuPage::Recommend, MenuCommand::open_recommendation}}) {
    for (const double scale : {1.0, 1.5}) {
      headless::reset();
      MenuWindow menu = open(scale);
      move(menu, 264, 20 + 40 * static_cast<int>(c.page), scale);
      const auto rect = c.page == MenuPage::About ? menu.rects.about_link : menu.rects.recommend_link;
      ASSERT_TRUE(rect.has_value());
      EXPECT_GT(rect->x1 - rect->x0, 40 * scale) << "the link is as wide as its text";
      // The rectangle is in physical pixels, as this call takes them. No redraw is needed before
      // the press, which reads the hover while the page stays the same.
      menu_pointer_moved(menu, rect->x1, rect->y1);
      EXPECT_EQ(menu_left_pressed(menu).command, c.command) << scale;
      menu_pointer_moved(menu, rect->x1 + 1, rect->y1);
      EXPECT_EQ(menu_left_pressed(menu).command, std::nullopt) << scale;
      menu_pointer_moved(menu, rect->x0, rect->y0);
      EXPECT_EQ(menu_left_pressed(menu).command, c.command) << scale;
    }
  }
}

// Leaving clears the hover. Otherwise the item last under the pointer at (100, 10) would still
// give its command on a later press.
TEST_F(MenuWindowTest, APressBeforeAnyPointerMovementOrAfterLeavingDoesNothing) {
  MenuWindow menu = open();
  EXPECT_EQ(menu_left_pressed(menu).command, std::nullopt);
  EXPECT_EQ(menu.page, MenuPage::Main);
  move(menu, 100, 10);
  menu_pointer_left(menu);
  EXPECT_EQ(menu_left_pressed(menu).command, std::nullopt);
}

TEST_F(MenuWindowTest, APressOnTheShownTabChangesNothing) {
  MenuWindow menu = open();
  move(menu, 264, 60);
  const MenuPress press = menu_left_pressed(menu);
  EXPECT_EQ(press.command, std::nullopt);
  EXPECT_FALSE(press.redraw);
  EXPECT_EQ(menu.page, MenuPage::Recommend);
}

// Screen rectangles exclude their far edges, unlike the hit rectangles inside the menu: the last
// column is 1000 + 294 - 1 = 1293, the last row 872 + 160 - 1 = 1031. The gap from 1032 to 1039
// belongs to neither menu nor icon, so a press there counts as outside.
TEST_F(MenuWindowTest, APressOutsideTheMenuAndItsAnchorCloses) {
  const MenuWindow menu = open();
  ASSERT_EQ(menu.geometry, (IntRect{1000, 872, 294, 160}));
  struct Case {
    const char* proves;
    IntPoint at;
    bool outside;
  };
  const Case cases[] = {
      {"the menu's top-left pixel", {1000, 872}, false},
      {"the menu's bottom-right pixel", {1293, 1031}, false},
      {"just right of the menu", {1294, 900}, true},
      {"just below the menu, in the gap", {1100, 1032}, true},
      {"on the icon", {1010, 1050}, false},
      {"the icon's bottom-right pixel", {1023, 1079}, false},
      {"just right of the icon", {1024, 1050}, true},
      {"far away", {10, 10}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(press_outside_menu(menu, c.at), c.outside) << c.proves;
}

// At scale 1000 the picture would need 294,000 x 160,000 pixels of 4 bytes, about 188 GB. A failed
// drawing must keep picture and rectangles as a matching pair, or presses would hit items that are
// not on screen. The page field has changed by then.
TEST_F(MenuWindowTest, WhenThePictureCannotBeMadeThePreviousOneStays) {
  MenuWindow menu = open();
  const canvas::Pixmap before = menu.pixmap;
  headless::set_window_scale(menu.window.id(), 1000);  // far too large a pixmap
  // The stored rectangles are still those of scale 1, so the pointer is reported at that scale
  // too.
  move(menu, 264, 100, 1);
  EXPECT_EQ(menu.page, MenuPage::About);
  EXPECT_EQ(menu.pixmap.pixels, before.pixels);
  EXPECT_TRUE(menu.rects.main_items[0].has_value()) << "the main page's rectangles stay";
  EXPECT_EQ(headless::window(menu.window.id())->frame, before.pixels) << "and its picture is shown again";
  EXPECT_EQ(headless::window(menu.window.id())->present_count, 2);
}

// Presenting shows the stored pixels again. The count is compared with its earlier value because
// opening and moving have presented pictures as well.
TEST_F(MenuWindowTest, ARedrawRequestShowsTheLastPicture) {
  MenuWindow menu = open();
  move(menu, 264, 20);
  const int presented = headless::window(menu.window.id())->present_count;
  present_menu(menu);
  EXPECT_EQ(headless::window(menu.window.id())->present_count, presented + 1);
  EXPECT_EQ(headless::window(menu.window.id())->frame, menu.pixmap.pixels);
}

}  // namespace
}  // namespace zindle
