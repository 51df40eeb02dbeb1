#include "tray/menu_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "canvas/shapes.h"

namespace zindle {
namespace {

// Premultiplied, 0..255 per channel.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

Rgba pixel(const canvas::Pixmap& pixmap, int x, int y) {
  const std::uint8_t* p = pixmap.row(y) + x * 4;
  return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

// The colours (packed, straight alpha) laid one over the other onto transparency.
Rgba layered(std::initializer_list<std::uint32_t> colours) {
  Rgba out;
  for (const std::uint32_t packed : colours) {
    const canvas::Colour c = unpack_colour(packed);
    const double alpha = c.a / 255.0;
    out = {c.r * alpha + out.r * (1 - alpha), c.g * alpha + out.g * (1 - alpha), c.b * alpha + out.b * (1 - alpha),
           c.a + out.a * (1 - alpha)};
  }
  return out;
}

std::string text_of(const Rgba& p) {
  return "(" + std::to_string(int(p.r)) + ", " + std::to_string(int(p.g)) + ", " + std::to_string(int(p.b)) + ", " +
         std::to_string(int(p.a)) + ")";
}

bool near(const Rgba& p, const Rgba& q, double tolerance) {
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance &&
         std::abs(p.a - q.a) <= tolerance;
}

constexpr std::uint32_t BG = pack_colour(0x08, 0x13, 0x1e, 250);
constexpr std::uint32_t accent(std::uint8_t alpha) { return pack_colour(0x6f, 0xe5, 0xf7, alpha); }
constexpr std::uint32_t line(std::uint8_t alpha) { return pack_colour(0x6e, 0xd3, 0xe9, alpha); }

TEST(MenuDraw, PixmapIsTheLogicalSizeTruncated) {
  for (const auto& [scale, width, height] : {std::tuple{1.0, 294, 160}, {1.25, 367, 200}, {1.5, 441, 240}}) {
    const auto picture = draw_menu(MenuPage::Main, {}, {}, scale);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->pixmap.width, width) << scale;
    EXPECT_EQ(picture->pixmap.height, height) << scale;
  }
  EXPECT_FALSE(draw_menu(MenuPage::Main, {}, {}, 1000).has_value());
}

TEST(MenuDraw, ShapesHaveTheirColoursWhereTheLayoutPutsThem) {
  MenuValues autostart_random;
  autostart_random.autostart = true;
  autostart_random.random_order = true;
  MenuValues hiding;
  hiding.hide_in_fullscreen = true;
  struct Case {
    const char* proves;
    MenuPage page;
    MenuHover hover;
    MenuValues values;
    double scale;
    int x, y;  // physical pixel
    Rgba expected;
  };
  const Case cases[] = {
      {"the background", MenuPage::Main, {}, {}, 1, 120, 75, layered({BG})},
      {"half the border's width lies outside",
       MenuPage::Main,
       {},
       {},
       1,
       0,
       50,
       layered({BG, pack_colour(0x6e, 0xd3, 0xe9, 29)})},
      {"200 %: the border is 2 px wide, one inside",
       MenuPage::Main,
       {},
       {},
       2,
       0,
       100,
       layered({BG, pack_colour(0x6e, 0xd3, 0xe9, 58)})},
      {"the separator at y 79", MenuPage::Main, {}, {}, 1, 120, 79, layered({BG, line(32)})},
      {"150 %: the separator is 1.5 px from 118.5", MenuPage::Main, {}, {}, 1.5, 180, 119, layered({BG, line(32)})},
      {"a hovered main item", MenuPage::Main, {HoverKind::MainItem, 0}, {}, 1, 200, 20, layered({BG, accent(20)})},
      {"150 %: its last row is 50",
       MenuPage::Main,
       {HoverKind::MainItem, 0},
       {},
       1.5,
       300,
       50,
       layered({BG, accent(20)})},
      {"150 %: and 51 is past it", MenuPage::Main, {HoverKind::MainItem, 0}, {}, 1.5, 300, 51, layered({BG})},
      {"the column separator at x 234", MenuPage::Main, {}, {}, 1, 234, 100, layered({BG, line(28)})},
      {"a hovered tab", MenuPage::Main, {HoverKind::Tab, 1}, {}, 1, 290, 70, layered({BG, accent(15)})},
      {"the current tab", MenuPage::General, {}, {}, 1, 290, 35, layered({BG, accent(28)})},
      {"the current tab's accent bar", MenuPage::General, {}, {}, 1, 235, 20, layered({BG, accent(28), accent(230)})},
      {"the exit cell", MenuPage::Main, {}, {}, 1, 250, 150, layered({BG, pack_colour(0xff, 0x69, 0x73, 10)})},
      {"the exit cell hovered",
       MenuPage::Main,
       {HoverKind::Exit, 0},
       {},
       1,
       250,
       150,
       layered({BG, pack_colour(0xff, 0x69, 0x73, 28)})},
      {"a hovered toggle row",
       MenuPage::General,
       {HoverKind::AutostartToggle, 0},
       {},
       1,
       120,
       30,
       layered({BG, accent(15)})},
      {"a switch that is on: its track",
       MenuPage::General,
       {},
       autostart_random,
       1,
       180,
       20,
       layered({BG, accent(34)})},
      {"a switch that is on: its knob on the right",
       MenuPage::General,
       {},
       autostart_random,
       1,
       201,
       20,
       layered({BG, accent(255)})},
      {"a switch that is off: its knob on the left",
       MenuPage::General,
       {},
       {},
       1,
       171,
       54,
       layered({BG, pack_colour(0x8c, 0xa0, 0xaf)})},
      {"a switch that is off: its track",
       MenuPage::General,
       {},
       {},
       1,
       190,
       54,
       layered({BG, pack_colour(0x78, 0x8c, 0x9b, 18)})},
      {"the current order segment", MenuPage::General, {}, autostart_random, 1, 118, 92, layered({BG, accent(32)})},
      {"a hovered segment that is not current",
       MenuPage::General,
       {HoverKind::OrderSegment, 0},
       {},
       1,
       118,
       92,
       layered({BG, accent(15)})},
      {"neither current nor hovered", MenuPage::General, {}, {}, 1, 118, 92, layered({BG})},
      {"the third toggle row hovered, below the order control",
       MenuPage::General,
       {HoverKind::FullscreenToggle, 0},
       {},
       1,
       120,
       110,
       layered({BG, accent(15)})},
      {"the fullscreen switch on: its knob on the right",
       MenuPage::General,
       {},
       hiding,
       1,
       201,
       124,
       layered({BG, accent(255)})},
      {"and off: its knob on the left",
       MenuPage::General,
       {},
       {},
       1,
       171,
       124,
       layered({BG, pack_colour(0x8c, 0xa0, 0xaf)})},
      {"the recommendation card", MenuPage::Recommend, {}, {}, 1, 200, 80, layered({BG, accent(12)})},
  };
  for (const Case& c : cases) {
    const auto picture = draw_menu(c.page, c.hover, c.values, c.scale);
    ASSERT_TRUE(picture.has_value());
    const Rgba got = pixel(picture->pixmap, c.x, c.y);
    EXPECT_TRUE(near(got, c.expected, 2)) << c.proves << ": " << text_of(got) << " for " << text_of(c.expected);
  }
}

// The label pixel that stands out most from the item's fill: fully covered glyph pixels
// carry the text colour itself.
Rgba strongest_label_pixel(const canvas::Pixmap& pixmap, int x0, int y0, int x1, int y1, const Rgba& fill) {
  Rgba best = fill;
  double best_distance = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgba p = pixel(pixmap, x, y);
      const double distance = std::abs(p.r - fill.r) + std::abs(p.g - fill.g) + std::abs(p.b - fill.b);
      if (distance > best_distance) best_distance = distance, best = p;
    }
  }
  return best;
}

TEST(MenuDraw, TheListeningItemIsOrangeWhilePausedEvenWhenHovered) {
  const Rgba paused_orange = layered({pack_colour(0xff, 0xbe, 0x70)});
  struct Case {
    const char* proves;
    bool paused;
    bool hovered;
    Rgba label;
  };
  const Case cases[] = {
      {"listening", false, false, layered({pack_colour(0xbe, 0xd8, 0xe2)})},
      {"listening, hovered", false, true, layered({pack_colour(0xe6, 0xf8, 0xfc)})},
      {"paused", true, false, paused_orange},
      {"paused, hovered", true, true, paused_orange},
  };
  for (const double scale : {1.0, 1.5}) {
    for (const Case& c : cases) {
      MenuValues values;
      values.paused = c.paused;
      const MenuHover hover = c.hovered ? MenuHover{HoverKind::MainItem, 1} : MenuHover{};
      const auto picture = draw_menu(MenuPage::Main, hover, values, scale);
      ASSERT_TRUE(picture.has_value());
      const Rgba fill = c.hovered ? layered({BG, accent(20)}) : layered({BG});
      const auto at = [scale](double v) { return static_cast<int>(v * scale); };
      const Rgba got = strongest_label_pixel(picture->pixmap, at(16), at(37), at(200), at(69), fill);
      EXPECT_TRUE(near(got, c.label, 12)) << c.proves << " at " << scale << ": " << text_of(got);
    }
  }
}

TEST(MenuDraw, RecordsOnlyTheDrawnPagesItems) {
  const auto main = draw_menu(MenuPage::Main, {}, {}, 1.5);
  EXPECT_EQ(main->rects.main_items[3], (PixelRect{0, 186, 351, 240}));
  EXPECT_EQ(main->rects.tabs[2], (PixelRect{351, 120, 441, 180}));
  EXPECT_EQ(main->rects.exit, (PixelRect{351, 180, 441, 240}));
  EXPECT_FALSE(main->rects.toggles[0].has_value());

  const auto general = draw_menu(MenuPage::General, {}, {}, 1.5);
  EXPECT_FALSE(general->rects.main_items[0].has_value());
  EXPECT_EQ(general->rects.order_segments[1], (PixelRect{252, 120, 336, 156}));

  const auto about = draw_menu(MenuPage::About, {}, {}, 1);
  ASSERT_TRUE(about->rects.about_link.has_value());
  EXPECT_EQ(about->rects.about_link->y0, 92);
  EXPECT_EQ(about->rects.about_link->y1, 116);
  EXPECT_LT(about->rects.about_link->x1, 234) << "the host name fits on the page";

  const auto recommend = draw_menu(MenuPage::Recommend, {}, {}, 1);
  ASSERT_TRUE(recommend->rects.recommend_link.has_value());
  EXPECT_EQ(recommend->rects.recommend_link->x0, 24);
  EXPECT_EQ(recommend->rects.recommend_link->y0, 100);
  EXPECT_EQ(recommend->rects.recommend_link->y1, 130);
  EXPECT_LT(recommend->rects.recommend_link->x1, 222) << "the link stays on the card";
}

TEST(MenuDraw, HostNameOfAWebAddress) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"https://docs.claude.com/en/docs/claude-code", "docs.claude.com"},
      {"https://example.org", "example.org"},
      {"http://user:secret@example.org:8080/x?y#z", "example.org"},
      {"https://example.org?q=a/b", "example.org"},
      {"http://[::1]:8080/", "[::1]"},
      {"example.org/path", "example.org/path"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_name_of(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace zindle
