// zindle-render canvas-demo: a sheet of every kind of shape the canvas draws, the drawing
// helpers' plates and buttons, magnified edges and the program's Chinese texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/shapes.h"
#include "commands.h"
#include "common/png.h"
#include "text/text.h"

namespace zindle::render_tool {
namespace {

constexpr int SHEET_WIDTH = 960;
constexpr int SHEET_HEIGHT = 760;
// Colours are packed as alpha, blue, green, red from the highest byte down, the reverse of the
// #rrggbb notes: 0xFF261A0E has blue 26, green 1A and red 0E.
constexpr std::uint32_t BACKGROUND = 0xFF261A0Eu;  // #0e1a26
constexpr std::uint32_t LABEL = 0xFFC8B48Cu;       // #8cb4c8
constexpr std::uint32_t WHITE = 0xFFFFFFFFu;
constexpr std::uint32_t CYAN = 0xFFFFF25Fu;    // #5ff2ff
constexpr std::uint32_t ORANGE = 0xFF5C9DFFu;  // #ff9d5c
constexpr std::uint32_t PINK = 0xFFB87AFFu;    // #ff7ab8
// Zero colour and zero width mean that a shape given this style shows its fill alone.
constexpr StrokeStyle NO_STROKE{0, 0, STROKE_NONE};

const char* canvas_demo_usage() {
  return "usage: zindle-render canvas-demo --out FILE.png\n"
         "\n"
         "Draws a sheet of the 2D canvas's shapes (circles, ellipses, rotated rectangles,\n"
         "polygons, strokes with each cap and join, glows, plates and buttons), some of them\n"
         "magnified, and the program's Chinese texts.\n";
}

void label(canvas::Pixmap& sheet, const char* text, float x, float y) {
  text::draw_text_left(sheet, text, 12, x, y, LABEL);
}

canvas::Path star(float cx, float cy, float r) {
  canvas::Path path;
  // Each step turns by 4π/5, or 144 degrees, starting straight up, so the line visits every second
  // corner of a pentagon and crosses itself. The middle is wound twice in the same direction,
  // which the non-zero rule fills; an even-odd rule would leave a hole there.
  for (int i = 0; i < 5; ++i) {
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    const auto x = cx + r * static_cast<float>(std::cos(a)), y = cy + r * static_cast<float>(std::sin(a));
    if (i == 0)
      canvas::move_to(path, x, y);
    else
      canvas::line_to(path, x, y);
  }
  canvas::close_path(path);
  return path;
}

void circles(canvas::Pixmap& sheet) {
  const DrawTarget target = pixel_target(sheet);
  label(sheet, "circles, radius 0.3 to 30", 20, 14);
  float x = 30;
  for (const float r : {0.3f, 0.6f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 30.0f}) {
    // x is the left edge of the next circle, so the centre lies at x + r and the gaps stay 26
    // pixels wide whatever the radius. The first centre is at 30.3 and the second circle starts at
    // 30 + 0.6 + 26 = 56.6. The fractional y puts the edges between pixel rows, where
    // anti-aliasing shows.
    fill_circle(target, x + r, 70.4f, r, WHITE);
    x += 2 * r + 26;
  }
}

void fills(canvas::Pixmap& sheet) {
  const DrawTarget target = pixel_target(sheet);
  label(sheet, "ellipses, rotated and mirrored rectangles, polygons, curves (non-zero)", 20, 118);
  draw_ellipse(target, 20.5f, 150.3f, 90, 44, CYAN, {0xFF402310u, 1.5f, STROKE_BUTT});
  draw_ellipse(target, 125.2f, 140.6f, 14, 64, ORANGE, NO_STROKE);
  // The corners lie around the origin so that each rectangle below turns about its own centre
  // before it is moved into place. With sheet coordinates here, the rotation would swing it around
  // the sheet's corner.
  const std::vector<canvas::Point> rect{{-22, -12}, {22, -12}, {22, 12}, {-22, 12}};
  float x = 185;
  for (const float degrees : {15.0f, 30.0f, 45.0f, 73.0f}) {
    const DrawTarget turned{sheet, canvas::multiply(canvas::translate(x, 172.5f), canvas::rotate_degrees(degrees)), 1};
    draw_polygon(turned, rect, WHITE, NO_STROKE);
    x += 58;
  }
  // The determinant, -1.1 * 0.9 - 0.35 * 0.1 = -1.025, is negative, so this transform mirrors as
  // well as slants. It reverses the winding of the polygon, which a non-zero fill must still
  // paint.
  const DrawTarget mirrored{sheet, {-1.1f, 0.35f, 0.1f, 0.9f, 460, 172}, 1};
  draw_polygon(mirrored, rect, PINK, NO_STROKE);
  const std::vector<canvas::Point> hexagon{{540, 140}, {568, 156}, {568, 188}, {540, 204}, {512, 188}, {512, 156}};
  draw_polygon(target, hexagon, CYAN, {0xFF402310u, 2, STROKE_BUTT});
  canvas::fill_path(sheet, star(625, 174, 34), unpack_colour(WHITE), canvas::identity(), true);
  const std::vector<canvas::Point> arrow{{670, 162}, {712, 162}, {712, 144}, {744, 172},
                                         {712, 200}, {712, 182}, {670, 182}};
  draw_polygon(target, arrow, ORANGE, NO_STROKE);
  canvas::Path blob;
  canvas::move_to(blob, 760, 172);
  canvas::cubic_to(blob, 770, 120, 850, 130, 858, 160);
  canvas::quad_to(blob, 870, 215, 820, 205);
  canvas::cubic_to(blob, 790, 200, 800, 180, 760, 172);
  fill_path(target, blob, PINK);
  // Two overlapping contours wound the same way fill as their union; against each other, a hole.
  canvas::Path overlap = canvas::circle_path(900, 160, 22);
  canvas::Path inner = canvas::circle_path(912, 184, 16);
  // Verbs and points are appended in the same order, so each verb still meets its own points. The
  // centres are about 26.8 pixels apart and the radii add up to 38, so the two circles do overlap.
  overlap.verbs.insert(overlap.verbs.end(), inner.verbs.begin(), inner.verbs.end());
  overlap.points.insert(overlap.points.end(), inner.points.begin(), inner.points.end());
  fill_path(target, overlap, CYAN);
}

canvas::Path polyline(std::initializer_list<canvas::Point> points) { return canvas::polyline_path(points, false); }

void strokes(canvas::Pixmap& sheet) {
  const DrawTarget target = pixel_target(sheet);
  label(sheet, "strokes 0.1 to 8 wide, butt and round caps; miter joins, limit 4 (the last two cut to bevels)", 20,
        232);
  float x = 24;
  // The butt line and the round line of a pair share one width, 26 pixels apart. The second ends
  // at x + 56, so a step of 70 leaves 14 pixels before the next pair, enough for the widest
  // strokes and their caps.
  for (const float width : {0.1f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f}) {
    stroke_line(target, x, 262, x + 30, 330, {WHITE, width, STROKE_BUTT});
    stroke_line(target, x + 26, 262, x + 56, 330, {CYAN, width, STROKE_ROUND});
    x += 70;
  }
  x = 460;
  // A miter's length relative to the stroke width is 1 / sin(angle / 2). That gives 3.86 at 30
  // degrees, within the limit of 4, and 4.13 at 28 degrees, beyond it, so these two neighbours
  // show the switch from miter to bevel. Changing the angles also means changing the label's "last
  // two".
  for (const float degrees : {90.0f, 45.0f, 30.0f, 28.0f, 18.0f}) {
    const float half = degrees / 2 * std::numbers::pi_v<float> / 180;
    const float apex_y = 272;
    // Both arms are 52 pixels long and run down from the apex, each leaning half the angle away
    // from the vertical, so the corner points upwards.
    const canvas::Path corner = polyline({{x - 52 * std::sin(half), apex_y + 52 * std::cos(half)},
                                          {x, apex_y},
                                          {x + 52 * std::sin(half), apex_y + 52 * std::cos(half)}});
    stroke_path(target, corner, {ORANGE, 6, STROKE_BUTT});
    x += 62;
  }
  canvas::Path curve;
  canvas::move_to(curve, 780, 330);
  canvas::cubic_to(curve, 800, 220, 860, 360, 880, 262);
  stroke_path(target, curve, {PINK, 4, STROKE_ROUND});
  // A fill of 0 has zero alpha, which leaves only the ring visible.
  draw_circle(sheet, 920, 296, 18, 0, Ring{CYAN, 3});
}

void paints(canvas::Pixmap& sheet) {
  const DrawTarget target = pixel_target(sheet);
  label(sheet, "radial glows, no anti-aliasing beside anti-aliasing, translucent colours over a plate", 20, 352);
  float x = 40;
  for (const float r : {4.0f, 10.0f, 24.0f, 40.0f}) {
    glow(target, x + r, 420, r, CYAN, 200);
    x += 2 * r + 30;
  }
  // The last argument switches anti-aliasing: the first circle and the star are drawn without it,
  // the second circle with it, so that the edges can be compared side by side.
  canvas::fill_path(sheet, canvas::circle_path(340, 420, 26), unpack_colour(WHITE), canvas::identity(), false);
  canvas::fill_path(sheet, canvas::circle_path(400, 420, 26), unpack_colour(WHITE), canvas::identity(), true);
  canvas::fill_path(sheet, star(470, 422, 32), unpack_colour(ORANGE), canvas::identity(), false);
  draw_rect(target, 530, 380, 200, 80, 0xFFE6E6E6u, NO_STROKE);
  // The centres are 40 pixels apart and the radii are 30, so neighbours overlap by 20 pixels and
  // the blending of two translucent colours shows as well as that over the plate.
  fill_circle(target, 580, 420, 30, with_alpha(PINK, 140));
  fill_circle(target, 620, 420, 30, with_alpha(CYAN, 140));
  fill_circle(target, 660, 420, 30, with_alpha(ORANGE, 90));
  // The stops are fractions of the radius 40: the colour fades from opaque at 16 pixels to clear
  // at 36. It is gone before the circle's own edge at 40, so no rim is seen there.
  const auto ring_gradient =
      canvas::make_radial_gradient({800, 420}, 40, {0.4f, {255, 217, 77, 255}}, {0.9f, {255, 122, 184, 0}});
  if (ring_gradient) {
    canvas::fill_path(sheet, canvas::circle_path(800, 420, 40), *ring_gradient, canvas::identity(), true);
  }
}

// Draws small shapes into a tiny pixmap and copies it up, each pixel a square, to show edges.
void magnified(canvas::Pixmap& sheet) {
  label(sheet, "8 x: circles r 0.6, 1, 2.5; lines 0.1, 1; glow r 4; aliased r 4", 20, 476);
  // Enlarged, the picture takes 448 x 112 pixels. Copied to (24, 500), it ends at x 472 and y 612,
  // left of the overlays that start at 500 and inside the sheet. The copy below has no bounds
  // check, so larger values here must still fit.
  constexpr int SMALL_W = 56, SMALL_H = 14, FACTOR = 8;
  auto small = canvas::create_pixmap(SMALL_W, SMALL_H);
  // Without the small pixmap the sheet is still written, with this panel empty under its label.
  if (!small) return;
  const DrawTarget target = pixel_target(*small);
  // The background is opaque, so the small picture has no transparent pixels and can replace the
  // sheet's bytes without blending.
  draw_rect(target, 0, 0, SMALL_W, SMALL_H, 0xFF3A2A18u, NO_STROKE);
  fill_circle(target, 3.3f, 7.4f, 0.6f, WHITE);
  fill_circle(target, 8.6f, 7.1f, 1.0f, WHITE);
  fill_circle(target, 15.2f, 7.3f, 2.5f, WHITE);
  stroke_line(target, 20.3f, 2.2f, 27.6f, 12.1f, {WHITE, 0.1f, STROKE_BUTT});
  stroke_line(target, 24.3f, 2.2f, 31.6f, 12.1f, {WHITE, 1, STROKE_ROUND});
  glow(target, 39.5f, 7.5f, 4, CYAN, 220);
  canvas::fill_path(*small, canvas::circle_path(49.4f, 7.3f, 4), unpack_colour(WHITE), canvas::identity(), false);
  for (int y = 0; y < SMALL_H * FACTOR; ++y) {
    for (int x = 0; x < SMALL_W * FACTOR; ++x) {
      // Integer division repeats each source pixel eight times in both directions: x 0 to 7 read
      // pixel 0, x 8 to 15 read pixel 1. A pixel is four bytes, hence the factor 4 on both sides.
      const std::uint8_t* from = small->row(y / FACTOR) + (x / FACTOR) * 4;
      std::uint8_t* to = sheet.row(500 + y) + (24 + x) * 4;
      std::copy(from, from + 4, to);
    }
  }
}

// Lays the text out first, because the plate's width follows from it, then draws from back to
// front: halo, plate, text. The centre is given for x but the top edge for y.
void plate(canvas::Pixmap& sheet, const char* text, float centre_x, float top, float size, std::uint32_t fill,
           std::uint32_t halo, std::uint32_t text_colour) {
  const text::LaidOutText laid_out = text::layout_text(text, size);
  // The 16 is 8 pixels of padding on each side of the text.
  const float width = laid_out.width + 16;
  const float height = size * 1.7f;
  const canvas::Rect rect{centre_x - width / 2, top, centre_x + width / 2, top + height};
  glow_plate(sheet, rect, 8, halo, 92, 7, 7);
  fill_path(pixel_target(sheet), rounded_rect_path(rect, 8), fill);
  text::draw_text(sheet, laid_out, centre_x, top + (height - 1.3f * size) / 2, text_colour);
}

void overlays(canvas::Pixmap& sheet) {
  label(sheet, "plates, side buttons, confetti and the program's texts", 500, 476);
  plate(sheet, "努力干活！", 600, 510, 13, 0xEBFFFFFFu, 0xFFFACD6Eu, 0xFF4F3812u);
  plate(sheet, "嗯？", 700, 510, 13, 0xEBFFFFFFu, 0xFFFACD6Eu, 0xFF4F3812u);
  plate(sheet, "呜呜…出错了", 820, 510, 13, 0xEBFFFFFFu, 0xFFFACD6Eu, 0xFF4F3812u);
  plate(sheet, "Zindle 会话标题", 640, 566, 11, 0x96281A0Au, 0xFFFFF79Fu, 0xFFFFF79Fu);

  const std::uint32_t buttons[] = {0xFFF0A544u, 0xFF3AB2E8u, 0xFF2C38D8u};
  // There are four buttons but only three colours: the last one goes to the else branch, which
  // draws a cross and never reads the array.
  for (int i = 0; i < 4; ++i) {
    const float cx = 760 + 34.0f * i, cy = 580;
    // Only the second button gets an outer ring, so the ringed and plain looks stand next to each
    // other.
    draw_circle(sheet, cx, cy, 16, 0xDC1A1005u, i == 1 ? std::optional<Ring>(Ring{0xF5FFFAE6u, 3}) : std::nullopt);
    if (i < 3) {
      draw_circle(sheet, cx, cy, 10.8f, buttons[i]);
      if (i == 0) draw_circle(sheet, cx, cy, 14.4f, 0, Ring{0xDCFFF7DEu, 2});
    } else {
      draw_circle(sheet, cx, cy, 13.6f, 0xFF23190Cu, Ring{0xEB877EEFu, 2.4f});
      const StrokeStyle cross{0xFFA49DFFu, 2.8f, STROKE_ROUND};
      stroke_line(pixel_target(sheet), cx - 5.6f, cy - 5.6f, cx + 5.6f, cy + 5.6f, cross);
      stroke_line(pixel_target(sheet), cx + 5.6f, cy - 5.6f, cx - 5.6f, cy + 5.6f, cross);
    }
  }

  const char* palette[] = {"#ffd94d", "#ff7ab8", "#6ee7ff", "#9dff6e", "#c89bff", "#ff9d5c"};
  for (int n = 0; n < 18; ++n) {
    // The remainder runs from 0 to 13, so half the width lies between 3.0 and 5.6 pixels; n = 5
    // gives 55 % 14 = 13 and thus 5.6. The sizes look scattered yet are the same on every run,
    // which keeps sheets comparable.
    const float half = 3.0f + static_cast<float>((11 * n) % 14) / 5;
    // Pieces stand 24 pixels apart on a wave up to 8 pixels above or below y 625, each turned by
    // its own angle: n = 6 gives 366 % 360 = 6 degrees.
    const DrawTarget flake{sheet,
                           canvas::multiply(canvas::translate(520.0f + 24 * n, 625.0f + 8 * std::sin(n * 1.7f)),
                                            canvas::rotate_degrees(static_cast<float>((61 * n) % 360))),
                           1};
    const std::vector<canvas::Point> quad{
        {-half, -0.6f * half}, {half, -0.6f * half}, {half, 0.6f * half}, {-half, 0.6f * half}};
    draw_polygon(flake, quad, parse_hex_colour(palette[n % 6]).value_or(WHITE), NO_STROKE);
  }

  const char* texts[] = {"准备就绪",
                         "已切换：Zindle",
                         "任务完成！",
                         "太棒了！",
                         "暗中使劲…",
                         "复制配置",
                         "停止Hooks监听",
                         "恢复Hooks监听",
                         "关闭所有",
                         "关闭完成",
                         "通用",
                         "推荐",
                         "关于",
                         "退出",
                         "随机器启动",
                         "程序启动时打开第一个宠物",
                         "宠物使用顺序",
                         "随机：每个新会话随机分配形象",
                         "循环：Zindle → davo → vaz"};
  float x = 24, y = 656;
  for (const char* t : texts) {
    // The width is measured at the same size, 14, as the text is drawn at below; the two must
    // change together or the line breaks go wrong.
    const float width = text::layout_text(t, 14).width;
    // Breaks the line before a text that would come within 20 pixels of the right edge. Texts are
    // not split, so one wider than the sheet would still run over.
    if (x + width > SHEET_WIDTH - 20) {
      x = 24;
      y += 26;
    }
    text::draw_text_left(sheet, t, 14, x, y, 0xFFFCF8E6u);
    x += width + 22;
  }
}

// A request for help does not reach this function, since main answers it first. An --out without a
// value falls through to the unknown option message, and a repeated --out keeps the last name.
int run_canvas_demo(const Arguments& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--out" && i + 1 < arguments.size()) {
      out = arguments[++i];
    } else {
      std::fprintf(stderr, "zindle-render canvas-demo: unknown option '%s' (see zindle-render canvas-demo --help)\n",
                   arguments[i].c_str());
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "zindle-render canvas-demo: --out FILE.png is required\n");
    return 2;
  }
  auto sheet = canvas::create_pixmap(SHEET_WIDTH, SHEET_HEIGHT);
  if (!sheet) return 1;
  // The opaque background has to go down before the sections, which draw over it at fixed
  // positions of their own.
  draw_rect(pixel_target(*sheet), 0, 0, SHEET_WIDTH, SHEET_HEIGHT, BACKGROUND, NO_STROKE);
  circles(*sheet);
  fills(*sheet);
  strokes(*sheet);
  paints(*sheet);
  magnified(*sheet);
  overlays(*sheet);
  if (!tools::write_png(out, *sheet)) {
    std::fprintf(stderr, "zindle-render canvas-demo: cannot write '%s'\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

const Command CANVAS_DEMO_COMMAND{"canvas-demo", "draw a sheet of 2D shapes and texts to a PNG file", run_canvas_demo,
                                  canvas_demo_usage};

}  // namespace zindle::render_tool
