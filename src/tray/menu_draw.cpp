/*
 * Paints one state of the tray menu into a new pixmap and returns it with the rectangles that
 * page_rects computes for the same page and scale. draw_menu lays down the background and border,
 * then the chosen page, then the tabs, the exit button and the divider, so later parts lie over
 * earlier ones. The page functions work in logical coordinates through Painter, while text widths
 * come back in physical pixels and are divided by the scale before they take part in a position.
 * Link widths are known only once the text is laid out, so the pages with a link hand them back
 * for page_rects. Nothing is kept between calls: hover and settings arrive as arguments.
 */
#include "tray/menu_draw.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "canvas/shapes.h"
#include "text/text.h"
#include "tray/menu_content.h"

namespace zindle {
namespace {

constexpr std::uint32_t BACKGROUND = pack_colour(0x08, 0x13, 0x1e, 250);
constexpr std::uint32_t BORDER = pack_colour(0x6e, 0xd3, 0xe9, 58);
// One tone used at many strengths: with_alpha sets the alpha at the place of use, from 12 behind
// the recommendation card to 230 for the current tab's marker. It also serves as a plain colour
// for links and for the knob of a switch that is on.
constexpr std::uint32_t ACCENT = pack_colour(0x6f, 0xe5, 0xf7);
constexpr std::uint32_t LINE = pack_colour(0x6e, 0xd3, 0xe9);

constexpr std::uint32_t ITEM_LABEL = pack_colour(0xbe, 0xd8, 0xe2);
constexpr std::uint32_t ITEM_LABEL_HOVERED = pack_colour(0xe6, 0xf8, 0xfc);
constexpr std::uint32_t PAUSED_LABEL = pack_colour(0xff, 0xbe, 0x70);
constexpr float ITEM_FONT = 11.5f;
constexpr double ITEM_LABEL_X = 16;

constexpr std::uint32_t SETTING_LABEL = pack_colour(0xc8, 0xe0, 0xe9);
constexpr float SETTING_FONT = 11;
constexpr std::uint32_t SWITCH_OFF = pack_colour(0x78, 0x8c, 0x9b);
constexpr std::uint32_t KNOB_OFF = pack_colour(0x8c, 0xa0, 0xaf);
constexpr std::uint32_t SEGMENT_LABEL = pack_colour(0x8a, 0xa8, 0xb6);
constexpr std::uint32_t SEGMENT_LABEL_CURRENT = pack_colour(0x8c, 0xeb, 0xfa);
constexpr std::uint32_t NOTE = pack_colour(0x6e, 0x8a, 0x98);
constexpr double NOTE_Y = 143;
// A switch and its label start this far below the top of their row.
constexpr double TOGGLE_INSET = 6;

constexpr std::uint32_t CARD_TITLE = pack_colour(0xde, 0xf0, 0xf8);
constexpr std::uint32_t CARD_TEXT = pack_colour(0x74, 0x91, 0x9e);
constexpr std::uint32_t LINK_HOVERED = pack_colour(0xaa, 0xe5, 0xf7);
constexpr std::uint32_t UNDERLINE = pack_colour(111, 229, 247, 130);
constexpr std::uint32_t UNDERLINE_HOVERED = pack_colour(170, 229, 247, 210);
constexpr float LINK_FONT = 11;

constexpr std::uint32_t TAB_LABEL = pack_colour(0x85, 0xa1, 0xaf);
constexpr std::uint32_t TAB_LABEL_LIT = pack_colour(0xdc, 0xf4, 0xfb);
// Paired by index with TAB_PAGES and with the index of a Tab hover, so a change of order must be
// made in all of them.
constexpr std::array<const char*, TAB_COUNT> TAB_LABELS = {"通用", "推荐", "关于"};
constexpr double TAB_CENTRE_X = 264;

constexpr std::uint32_t EXIT_FILL = pack_colour(0xff, 0x69, 0x73);
constexpr std::uint32_t EXIT_LINE = pack_colour(0xff, 0x78, 0x82);
constexpr std::uint32_t EXIT_LABEL = pack_colour(0xdd, 0x85, 0x8c);
constexpr std::uint32_t EXIT_LABEL_HOVERED = pack_colour(0xff, 0xa5, 0xaa);

// Paired by index with MAIN_ITEM_Y, MAIN_ITEM_HEIGHT and the index of a MainItem hover.
constexpr const char* MAIN_LABELS[] = {"复制配置", "停止Hooks监听", "关闭所有", "关闭完成"};
constexpr const char* RESUME_LABEL = "恢复Hooks监听";
// Index in MAIN_LABELS of the item that shows RESUME_LABEL while paused; it must follow that item
// if the labels are reordered.
constexpr int LISTENING_ITEM = 1;

// The about page, drawn in the style of the others: the product with its version, what
// it is, and the website's host name as the link.
constexpr double ABOUT_X = 16;
constexpr float ABOUT_NAME_FONT = 18;
constexpr double ABOUT_NAME_Y = 18;
constexpr float ABOUT_VERSION_FONT = 10;
constexpr double ABOUT_VERSION_Y = 27;
constexpr double ABOUT_VERSION_GAP = 8;
constexpr double ABOUT_LINE_Y = 56;
constexpr const char* ABOUT_LINE = "Claude Code 的多会话桌面宠物";
constexpr const char* ABOUT_LINK_CAPTION = "官网";
constexpr double ABOUT_LINK_GAP = 12;

// Drawing in the page's logical coordinates; widths of lines are physical.
struct Painter {
  canvas::Pixmap& pixmap;
  // Physical pixels per logical unit. It must not be zero, since hairlines and text widths are
  // divided by it.
  double l;
  float hairline;  // max(1, l) physical pixels

  float at(double logical) const { return static_cast<float>(logical * l); }
  // Takes two opposite corners, not a corner and a size.
  canvas::Rect rect(double x0, double y0, double x1, double y1) const { return {at(x0), at(y0), at(x1), at(y1)}; }

  void fill_rect(double x0, double y0, double x1, double y1, std::uint32_t colour) const {
    fill_path(pixel_target(pixmap), canvas::rect_path(rect(x0, y0, x1, y1)), colour);
  }
  void fill_rounded(double x0, double y0, double x1, double y1, double radius, std::uint32_t colour) const {
    fill_path(pixel_target(pixmap), rounded_rect_path(rect(x0, y0, x1, y1), at(radius)), colour);
  }
  void stroke_rounded(double x0, double y0, double x1, double y1, double radius, std::uint32_t colour) const {
    stroke_path(pixel_target(pixmap), rounded_rect_path(rect(x0, y0, x1, y1), at(radius)),
                StrokeStyle{colour, hairline, STROKE_BUTT});
  }
  void stroke_rect(double x0, double y0, double x1, double y1, std::uint32_t colour) const {
    stroke_path(pixel_target(pixmap), canvas::rect_path(rect(x0, y0, x1, y1)),
                StrokeStyle{colour, hairline, STROKE_BUTT});
  }
  // A horizontal or vertical line one hairline thick from (x, y) along the given length.
  void fill_hairline_across(double x0, double y, double x1, std::uint32_t colour) const {
    // The thickness is physical but fill_rect scales what it is given, so it is divided by l
    // first. At l = 0.5 the hairline is 1, which makes 2 logical units and comes out as 1 pixel
    // again.
    fill_rect(x0, y, x1, y + hairline / l, colour);
  }
  void fill_hairline_down(double x, double y0, double y1, std::uint32_t colour) const {
    fill_rect(x, y0, x + hairline / l, y1, colour);
  }
  // Returns the text's width in physical pixels.
  float text_left(std::string_view text, float font, double x, double y, std::uint32_t colour) const {
    // The font size is scaled like the position. The result is not scaled back, so callers divide
    // it by l before adding it to a logical x.
    return text::draw_text_left(pixmap, text, at(font), at(x), at(y), colour);
  }
  void text_centred(std::string_view text, float font, double centre_x, double y, std::uint32_t colour) const {
    text::draw_text_centred(pixmap, text, at(font), at(centre_x), at(y), colour);
  }
};

void draw_main_page(const Painter& p, MenuHover hover, const MenuValues& values) {
  for (int i = 0; i < 4; ++i) {
    const double y = MAIN_ITEM_Y[i];
    const double height = MAIN_ITEM_HEIGHT[i];
    const bool hovered = hover == MenuHover{HoverKind::MainItem, i};
    if (hovered) p.fill_rect(0, y, PAGE_WIDTH, y + height, with_alpha(ACCENT, 20));
    const bool paused_item = i == LISTENING_ITEM && values.paused;
    // Paused takes precedence over hovered for the text colour; the hover background above is
    // still painted.
    const std::uint32_t colour = paused_item ? PAUSED_LABEL : hovered ? ITEM_LABEL_HOVERED : ITEM_LABEL;
    const std::string_view label = paused_item ? RESUME_LABEL : MAIN_LABELS[i];
    // Centres the line box in the row: its height is 1.3 * 11.5 = 14.95, so in a row 30 high the
    // text would start 7.525 below the top.
    p.text_left(label, ITEM_FONT, ITEM_LABEL_X, y + (height - text::LINE_HEIGHT_FACTOR * ITEM_FONT) / 2, colour);
  }
  p.fill_hairline_across(0, 79, PAGE_WIDTH, with_alpha(LINE, 32));
}

// b is the logical top of the switch. The track is 52 x 20 with a radius of half its height,
// giving round ends, and the knob's centre sits 11 from the right end when on and 11 from the left
// end when off.
void draw_switch(const Painter& p, double b, bool on) {
  const std::uint32_t tone = on ? ACCENT : SWITCH_OFF;
  p.fill_rounded(160, b, 212, b + 20, 10, with_alpha(tone, on ? 34 : 18));
  p.stroke_rounded(160, b, 212, b + 20, 10, with_alpha(tone, on ? 170 : 95));
  fill_circle(pixel_target(p.pixmap), p.at(on ? 201 : 171), p.at(b + 10), p.at(6), on ? ACCENT : KNOB_OFF);
}

void draw_general_page(const Painter& p, MenuHover hover, const MenuValues& values) {
  const struct {
    HoverKind kind;
    const char* label;
    bool on;
  } rows[] = {
      {HoverKind::AutostartToggle, "随机器启动", values.autostart},
      {HoverKind::StartupPetToggle, "程序启动时打开第一个宠物", values.startup_pet},
      {HoverKind::FullscreenToggle, FULLSCREEN_TOGGLE_LABEL, values.hide_in_fullscreen},
  };
  // Rows take their position from TOGGLE_ROW_Y by index, so a row added above needs an entry there
  // too.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const double y = TOGGLE_ROW_Y[i];
    if (hover.kind == rows[i].kind) p.fill_rect(0, y, PAGE_WIDTH, y + TOGGLE_ROW_HEIGHT, with_alpha(ACCENT, 15));
    p.text_left(rows[i].label, SETTING_FONT, 16, y + TOGGLE_INSET, SETTING_LABEL);
    draw_switch(p, y + TOGGLE_INSET, rows[i].on);
  }
  p.text_left("宠物使用顺序", SETTING_FONT, 16, 86, SETTING_LABEL);

  struct Segment {
    const char* label;
    const char* note;
    bool current;
  };
  // The positions matter: 0 is random and 1 is cycling, matching the index of an OrderSegment
  // hover. Both current flags come from the same setting, so exactly one is set.
  const Segment segments[] = {{"随机", "随机：每个新会话随机分配形象", values.random_order},
                              {"循环", "循环：Zindle → davo → vaz", !values.random_order}};
  for (int i = 0; i < 2; ++i) {
    const double x0 = ORDER_X + SEGMENT_WIDTH * i;
    const bool hovered = hover == MenuHover{HoverKind::OrderSegment, i};
    if (segments[i].current || hovered) {
      // Inset by 1 on each side to leave room for the outline. A current segment keeps its
      // stronger fill when hovered.
      p.fill_rounded(x0 + 1, ORDER_Y + 1, x0 + SEGMENT_WIDTH - 1, ORDER_Y + SEGMENT_HEIGHT - 1, 6,
                     with_alpha(ACCENT, segments[i].current ? 32 : 15));
    }
    p.text_centred(segments[i].label, 10.5f, x0 + SEGMENT_WIDTH / 2, 85,
                   segments[i].current ? SEGMENT_LABEL_CURRENT : SEGMENT_LABEL);
  }
  // The outline and the divider come after the fills so that a highlight cannot cover them.
  p.stroke_rounded(ORDER_X, ORDER_Y, ORDER_X + 2 * SEGMENT_WIDTH, ORDER_Y + SEGMENT_HEIGHT, 6, with_alpha(LINE, 54));
  p.fill_hairline_down(ORDER_X + SEGMENT_WIDTH, 84, 100, with_alpha(LINE, 40));
  // One line of notes leaves room for the third switch: it explains the segment under the
  // pointer, else the order in use.
  const int noted = hover.kind == HoverKind::OrderSegment ? hover.index : values.random_order ? 0 : 1;
  p.text_left(segments[noted].note, 8.5f, 16, NOTE_Y, NOTE);
}

// The link's text at (x, y) logical with its underline 13 below; returns its width (physical).
float draw_link(const Painter& p, std::string_view text, double x, double y, bool hovered) {
  // The text is drawn before its underline because drawing is what yields the width.
  const float width = p.text_left(text, LINK_FONT, x, y, hovered ? LINK_HOVERED : ACCENT);
  p.fill_hairline_across(x, y + 13, x + width / p.l, hovered ? UNDERLINE_HOVERED : UNDERLINE);
  return width;
}

// Returns the link's physical width. The link's position is fixed, so the width is all that
// draw_menu has to pass on.
float draw_recommend_page(const Painter& p, MenuHover hover) {
  p.fill_rounded(12, 12, 222, 148, 9, with_alpha(ACCENT, 12));
  p.stroke_rounded(12, 12, 222, 148, 9, with_alpha(LINE, 36));
  p.text_left(RECOMMENDATION_NAME, 13, 28, 28, CARD_TITLE);
  p.text_left(RECOMMENDATION_DESCRIPTION, 10, 28, 58, CARD_TEXT);
  return draw_link(p, RECOMMENDATION_LINK_LABEL, 28, 106, hover.kind == HoverKind::RecommendLink);
}

// Returns where the link starts (logical) and its width (physical).
std::pair<double, float> draw_about_page(const Painter& p, MenuHover hover) {
  const float name_width = p.text_left(PRODUCT_NAME, ABOUT_NAME_FONT, ABOUT_X, ABOUT_NAME_Y, CARD_TITLE);
  const std::string version = "版本 " + std::string(PRODUCT_VERSION);
  // The version follows the name however wide that turns out. At l = 2 a name 120 pixels wide is
  // 60 logical units, which puts the version at 16 + 60 + 8 = 84.
  p.text_left(version, ABOUT_VERSION_FONT, ABOUT_X + name_width / p.l + ABOUT_VERSION_GAP, ABOUT_VERSION_Y, CARD_TEXT);
  p.text_left(ABOUT_LINE, SETTING_FONT, ABOUT_X, ABOUT_LINE_Y, ITEM_LABEL);

  // Centres the text in the band from ABOUT_LINK_TOP to ABOUT_LINK_BOTTOM: the band's middle less
  // half the line height of 1.3 * 11 = 14.3.
  const double link_top = (ABOUT_LINK_TOP + ABOUT_LINK_BOTTOM - text::LINE_HEIGHT_FACTOR * LINK_FONT) / 2;
  const float caption_width = p.text_left(ABOUT_LINK_CAPTION, LINK_FONT, ABOUT_X, link_top, SETTING_LABEL);
  const double link_x = ABOUT_X + caption_width / p.l + ABOUT_LINK_GAP;
  const bool hovered = hover.kind == HoverKind::AboutLink;
  const std::string_view host = host_name_of(WEBSITE_URL);
  if (hovered) {
    // The highlight must lie under the text, so the width is needed before draw_link runs. This
    // extra layout is done only while hovered, and at the same scaled size that draw_link uses, or
    // the box would not fit the text.
    const float width = text::layout_text(host, p.at(LINK_FONT)).width;
    p.fill_rounded(link_x - ABOUT_LINK_PADDING, ABOUT_LINK_TOP, link_x + width / p.l + ABOUT_LINK_PADDING,
                   ABOUT_LINK_BOTTOM, 6, with_alpha(ACCENT, 15));
  }
  // link_x is returned as well because it depends on the measured caption, unlike the fixed
  // position on the recommendation page.
  return {link_x, draw_link(p, host, link_x, link_top, hovered)};
}

void draw_tabs(const Painter& p, MenuPage page, MenuHover hover) {
  for (int j = 0; j < TAB_COUNT; ++j) {
    const double y0 = TAB_HEIGHT * j;
    const bool current = page == TAB_PAGES[j];
    const bool hovered = hover == MenuHover{HoverKind::Tab, j};
    // The current tab ignores hover for its background. Only it gets the marker, 3 wide and 22
    // high, at the edge next to the page.
    if (current) {
      p.fill_rect(PAGE_WIDTH, y0, MENU_LOGICAL_WIDTH, y0 + TAB_HEIGHT, with_alpha(ACCENT, 28));
      p.fill_rect(PAGE_WIDTH, 9 + y0, PAGE_WIDTH + 3, 31 + y0, with_alpha(ACCENT, 230));
    } else if (hovered) {
      p.fill_rect(PAGE_WIDTH, y0, MENU_LOGICAL_WIDTH, y0 + TAB_HEIGHT, with_alpha(ACCENT, 15));
    }
    p.text_centred(TAB_LABELS[j], 11, TAB_CENTRE_X, 13 + y0, current || hovered ? TAB_LABEL_LIT : TAB_LABEL);
  }
}

void draw_exit(const Painter& p, MenuHover hover) {
  const bool hovered = hover.kind == HoverKind::Exit;
  // The button takes all the height left under the last tab. Its label below has a fixed y of 133,
  // so changing TAB_HEIGHT moves the box but not the text.
  const double y0 = TAB_HEIGHT * TAB_COUNT;
  p.fill_rect(PAGE_WIDTH, y0, MENU_LOGICAL_WIDTH, MENU_LOGICAL_HEIGHT, with_alpha(EXIT_FILL, hovered ? 28 : 10));
  p.stroke_rect(PAGE_WIDTH, y0, MENU_LOGICAL_WIDTH, MENU_LOGICAL_HEIGHT, with_alpha(EXIT_LINE, hovered ? 120 : 48));
  p.text_centred("退出", 11, TAB_CENTRE_X, 133, hovered ? EXIT_LABEL_HOVERED : EXIT_LABEL);
}

}  // namespace

std::optional<MenuPicture> draw_menu(MenuPage page, MenuHover hover, const MenuValues& values, double l) {
  // The casts drop fractions: a logical side of 165 at l = 1.5 would give 247 pixels, not 247.5.
  // The background below therefore uses the pixmap's own size instead of scaling the logical one
  // again.
  auto pixmap = canvas::create_pixmap(static_cast<std::int32_t>(MENU_LOGICAL_WIDTH * l),
                                      static_cast<std::int32_t>(MENU_LOGICAL_HEIGHT * l));
  if (!pixmap) return std::nullopt;
  // The painter refers to the pixmap owned by the optional, so it must not draw after the move at
  // the end. A scale under 1 still gets a hairline of 1 pixel.
  const Painter p{*pixmap, l, static_cast<float>(std::max(1.0, l))};
  const float width = static_cast<float>(pixmap->width);
  const float height = static_cast<float>(pixmap->height);
  fill_path(pixel_target(*pixmap), canvas::rect_path({0, 0, width, height}), BACKGROUND);
  stroke_path(pixel_target(*pixmap), canvas::rect_path({0, 0, width, height}),
              StrokeStyle{BORDER, p.hairline, STROKE_BUTT});

  // Keeps its defaults on pages without a link.
  LinkMeasures links;
  switch (page) {
    case MenuPage::Main: draw_main_page(p, hover, values); break;
    case MenuPage::General: draw_general_page(p, hover, values); break;
    case MenuPage::Recommend: links.recommend_width = draw_recommend_page(p, hover); break;
    case MenuPage::About: {
      const auto [x, link_width] = draw_about_page(p, hover);
      links.about_x = x;
      links.about_width = link_width;
      break;
    }
  }
  draw_tabs(p, page, hover);
  draw_exit(p, hover);
  p.fill_hairline_down(PAGE_WIDTH, 0, MENU_LOGICAL_HEIGHT, with_alpha(LINE, 28));
  // Comes after the switch because links is filled there; passing the same l keeps the rectangles
  // in step with the picture.
  return MenuPicture{std::move(*pixmap), page_rects(page, l, links)};
}

std::string_view host_name_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  std::string_view host = url.substr(scheme_end + 3);
  // This cut has to come before the search for '@', or one in the path or query would be taken as
  // the end of the user part.
  host = host.substr(0, host.find_first_of("/?#"));
  // The last '@' counts, so a user part that itself contains one is dropped completely.
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  // A bracketed IPv6 address has colons of its own, so it ends at the bracket and not at the first
  // colon. The brackets stay, a port after them goes, and without a closing bracket the rest is
  // returned as it is.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  // Without a port, find gives npos and substr keeps the whole host.
  return host.substr(0, host.find(':'));
}

}  // namespace zindle
