/*
 * Draws what lies over the figure: the bubble, the title and the side buttons. Each text is
 * rendered with its plate into a pixmap of its own, kept in the pet and rebuilt only when the text
 * or scale changes, so a frame with the same text just blends finished pixels. plate_geometry
 * places the plate in window pixels, make_text_layer shifts it to the layer's corner, and
 * blend_layer puts it back, clipped to the frame. The buttons are drawn afresh, over both layers,
 * while the pet is hovered.
 */
#include "pets/pet_overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "canvas/shapes.h"
#include "figures/figure.h"
#include "model/figure_catalogue.h"
#include "model/mood.h"
#include "text/text.h"

namespace zindle {
namespace {

// As a limit in std::min this lets the text's own width through, so the bubble needs no special
// case.
constexpr double UNLIMITED = std::numeric_limits<double>::infinity();

// A plate's measures in logical units and its colours.
struct PlateStyle {
  double font_size;
  double top;
  double height;
  double padding;         // plate beyond the text on each side
  double max_text_width;  // the plate grows with its text up to this
  double margin;          // room round the plate for its halo
  double radius;
  std::uint32_t fill;
  std::uint32_t halo;
  float halo_alpha;
  int halo_rings;
  double halo_spread;
  std::uint32_t text_colour;
};

constexpr PlateStyle BUBBLE_STYLE{.font_size = 13,
                                  .top = 8,
                                  .height = 22,
                                  .padding = 8,
                                  .max_text_width = UNLIMITED,
                                  .margin = 9,
                                  .radius = 8,
                                  .fill = pack_colour(0xff, 0xff, 0xff, 235),
                                  .halo = pack_colour(0x6e, 0xcd, 0xfa),
                                  .halo_alpha = 92,
                                  .halo_rings = 7,
                                  .halo_spread = 7,
                                  .text_colour = pack_colour(0x12, 0x38, 0x4f)};
constexpr PlateStyle TITLE_STYLE{.font_size = 11,
                                 .top = PET_LOGICAL_HEIGHT - 16 - 8,
                                 .height = 16,
                                 .padding = 6,
                                 .max_text_width = 154,
                                 .margin = 8,
                                 .radius = 6,
                                 .fill = pack_colour(0x0a, 0x1a, 0x28, 150),
                                 .halo = pack_colour(0x9f, 0xf7, 0xff),
                                 .halo_alpha = 110,
                                 .halo_rings = 6,
                                 .halo_spread = 6,
                                 .text_colour = pack_colour(0x9f, 0xf7, 0xff)};

const PlateStyle& style_of(PlateKind kind) { return kind == PlateKind::Bubble ? BUBBLE_STYLE : TITLE_STYLE; }

// Layers reach this far past their text on each side, so no glyph edge is cut.
constexpr double TEXT_ROOM = 2;

constexpr std::uint32_t BACKDROP = pack_colour(0x05, 0x10, 0x1a, 220);
constexpr std::uint32_t BACKDROP_HOVER_RING = pack_colour(0xe6, 0xfa, 0xff, 245);
constexpr std::uint32_t CURRENT_FIGURE_RING = pack_colour(0xde, 0xf7, 0xff, 220);
// In the order of SKIN_TABLE: draw_side_buttons uses one index for both.
constexpr std::array<std::uint32_t, 3> FIGURE_BUTTON_COLOURS = {
    pack_colour(0x44, 0xa5, 0xf0), pack_colour(0xe8, 0xb2, 0x3a), pack_colour(0xd8, 0x38, 0x2c)};
constexpr std::uint32_t CLOSE_DISC = pack_colour(0x0c, 0x19, 0x23);
constexpr std::uint32_t CLOSE_RING = pack_colour(0xef, 0x7e, 0x87, 235);
constexpr std::uint32_t CLOSE_CROSS = pack_colour(0xff, 0x9d, 0xa4);

// A layer's side from its edges: at least 1, saturating instead of overflowing.
std::int32_t side_length(double low, double high) {
  const double length = std::max(1.0, high - low);
  // Compared before the cast, because converting a double outside the integer's range is
  // undefined.
  return length >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                            : static_cast<std::int32_t>(length);
}

// Source-over for premultiplied RGBA: the source colour is added as it is and only the destination
// is weighted. A source of 100 with alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199. As
// premultiplied colours never exceed their alpha, the sum fits a byte.
void blend_row(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i, dst += 4, src += 4) {
    const std::uint32_t a = src[3];
    if (a == 0) continue;
    if (a == 255) {
      std::copy(src, src + 4, dst);
      continue;
    }
    const std::uint32_t inverse = 255 - a;
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>(src[c] + dst[c] * inverse / 255);
    dst[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, a + inverse * dst[3] / 255));
  }
}

}  // namespace

float plate_font_size(PlateKind kind, double s) { return static_cast<float>(style_of(kind).font_size * s); }

PlateGeometry plate_geometry(PlateKind kind, double text_width, double s) {
  const PlateStyle& style = style_of(kind);
  PlateGeometry plate;
  // text_width is already in physical pixels, unlike the style's measures, which take the factor
  // s. At scale 1 a title 200 wide is capped to 154 and its plate is 166 wide; a bubble text of 40
  // at scale 2 gets 72.
  plate.width = std::min(text_width, style.max_text_width * s) + 2 * style.padding * s;
  plate.x = (PET_LOGICAL_WIDTH * s - plate.width) / 2;
  plate.y = style.top * s;
  plate.height = style.height * s;
  plate.radius = style.radius * s;
  plate.margin = style.margin * s;
  plate.text_centre_x = PET_LOGICAL_WIDTH / 2 * s;
  // Centres the line box in the plate, using the same scaled font size that the text is laid out
  // with.
  plate.text_top = plate.y + (plate.height - text::LINE_HEIGHT_FACTOR * plate_font_size(kind, s)) / 2;
  return plate;
}

std::optional<TextLayer> make_text_layer(PlateKind kind, std::string_view text, double s) {
  const PlateStyle& style = style_of(kind);
  const float font_size = plate_font_size(kind, s);
  const text::LaidOutText laid_out = text::layout_text(text, font_size);
  const double text_width = laid_out.width;
  const PlateGeometry plate = plate_geometry(kind, text_width, s);
  const double line_height = text::LINE_HEIGHT_FACTOR * font_size;
  const double room = TEXT_ROOM * s;

  // The layer must hold both the plate with its halo and the whole text, which can be wider than a
  // capped title plate. Rounding outwards gives whole-pixel edges, so blend_layer can copy pixels
  // without resampling.
  const double left = std::floor(std::min(plate.x - plate.margin, plate.text_centre_x - text_width / 2 - room));
  const double top = std::floor(std::min(plate.y - plate.margin, plate.text_top - room));
  const double right =
      std::ceil(std::max(plate.x + plate.width + plate.margin, plate.text_centre_x + text_width / 2 + room));
  const double bottom = std::ceil(std::max(plate.y + plate.height + plate.margin, plate.text_top + line_height + room));
  auto pixmap = canvas::create_pixmap(side_length(left, right), side_length(top, bottom));
  if (!pixmap) return std::nullopt;

  // The fraction lost by rounding moves into the layer: a plate at 29.4 with margin 9 gives left
  // 20 and x 9.4, so it still lands on 29.4.
  const auto x = static_cast<float>(plate.x - left);
  const auto y = static_cast<float>(plate.y - top);
  const canvas::Rect rect =
      canvas::rect_from_size(x, y, static_cast<float>(plate.width), static_cast<float>(plate.height));
  const auto radius = static_cast<float>(plate.radius);
  // Back to front: halo, plate, then text. Another order would cover the glyphs.
  glow_plate(*pixmap, rect, radius, style.halo, style.halo_alpha, style.halo_rings,
             static_cast<float>(style.halo_spread * s));
  fill_path(pixel_target(*pixmap), rounded_rect_path(rect, radius), style.fill);
  text::draw_text(*pixmap, laid_out, static_cast<float>(plate.text_centre_x - left),
                  static_cast<float>(plate.text_top - top), style.text_colour);

  // The layer keeps its own copy of the text, because refresh_text_layer compares it with the
  // pet's text in later frames.
  return TextLayer{std::string(text), font_size, s, std::move(*pixmap), saturating_i32(left), saturating_i32(top)};
}

void refresh_text_layer(std::optional<TextLayer>& layer, PlateKind kind, std::optional<std::string_view> text,
                        double s) {
  if (!text) {
    layer.reset();
    return;
  }
  const float font_size = plate_font_size(kind, s);
  // Exact comparison of the floats is enough, since the same scale yields the same font size each
  // time.
  if (layer && layer->text == *text && layer->font_size == font_size && layer->scale == s) return;
  // If the pixmap cannot be made the layer is empty: this frame goes without it and the next one
  // tries again.
  layer = make_text_layer(kind, *text, s);
}

void blend_layer(canvas::Pixmap& frame, const TextLayer& layer) {
  const canvas::Pixmap& source = layer.pixmap;
  // 64-bit so that a layer far off the frame cannot overflow the bounds.
  const std::int64_t x0 = std::max<std::int64_t>(0, layer.x);
  const std::int64_t y0 = std::max<std::int64_t>(0, layer.y);
  const std::int64_t x1 = std::min<std::int64_t>(frame.width, std::int64_t{layer.x} + source.width);
  const std::int64_t y1 = std::min<std::int64_t>(frame.height, std::int64_t{layer.y} + source.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* dst = frame.row(static_cast<std::int32_t>(y)) + x0 * 4;
    const std::uint8_t* src = source.row(static_cast<std::int32_t>(y - layer.y)) + (x0 - layer.x) * 4;
    blend_row(dst, src, static_cast<std::int32_t>(x1 - x0));
  }
}

std::optional<std::string_view> bubble_text_of(const PetWindow& pet) {
  // A notice goes before the bubble switch, so it shows even on a pet whose bubble is off. The
  // result is a view and must not outlive the text it points to.
  if (pet.notice) return *pet.notice;
  if (!pet.bubble_on) return std::nullopt;
  return bubble_text(pet.mood);
}

std::optional<std::string_view> title_text_of(const PetWindow& pet) {
  // An ai_title that is set but empty hides the title; prompt_title stands in only when none is
  // set.
  const std::string_view title = pet.ai_title ? std::string_view(*pet.ai_title) : std::string_view(pet.prompt_title);
  if (title.empty()) return std::nullopt;
  return title;
}

void draw_side_buttons(canvas::Pixmap& frame, double s, std::string_view skin_id, std::optional<int> hovered_button) {
  const auto scaled = [s](double value) { return static_cast<float>(value * s); };
  const float cx = scaled(SIDE_BUTTON_X);
  for (int i = 0; i < static_cast<int>(SIDE_BUTTON_Y.size()); ++i) {
    const float cy = scaled(SIDE_BUTTON_Y[i]);
    const std::optional<Ring> hover_ring =
        hovered_button == i ? std::optional<Ring>(Ring{BACKDROP_HOVER_RING, scaled(1.5)}) : std::nullopt;
    draw_circle(frame, cx, cy, scaled(8), BACKDROP, hover_ring);
    // The index also reads the colour and skin tables, so CLOSE_BUTTON must not exceed their three
    // entries.
    if (i < CLOSE_BUTTON) {
      draw_circle(frame, cx, cy, scaled(5.4), FIGURE_BUTTON_COLOURS[i]);
      if (skin_id == SKIN_TABLE[i].skin_id) {
        // Filled with 0 so that only the ring is added: the circle is wider than the disc already
        // drawn. The ring stays at least one pixel thick at scales below 1.
        draw_circle(frame, cx, cy, scaled(7.2), 0, Ring{CURRENT_FIGURE_RING, static_cast<float>(std::max(1.0, s))});
      }
      continue;
    }
    draw_circle(frame, cx, cy, scaled(6.8), CLOSE_DISC, Ring{CLOSE_RING, scaled(1.2)});
    const float arm = scaled(2.8);
    const StrokeStyle cross{CLOSE_CROSS, scaled(1.4), STROKE_ROUND};
    const DrawTarget target = pixel_target(frame);
    // Two diagonals through the centre, each reaching 2.8 logical units both ways.
    stroke_line(target, cx - arm, cy - arm, cx + arm, cy + arm, cross);
    stroke_line(target, cx + arm, cy - arm, cx - arm, cy + arm, cross);
  }
}

void draw_overlays(PetWindow& pet, canvas::Pixmap& frame, double s) {
  // Refreshed each frame before blending, so a changed mood, notice or scale shows at once.
  refresh_text_layer(pet.bubble_layer, PlateKind::Bubble, bubble_text_of(pet), s);
  if (pet.bubble_layer) blend_layer(frame, *pet.bubble_layer);
  refresh_text_layer(pet.title_layer, PlateKind::Title, title_text_of(pet), s);
  if (pet.title_layer) blend_layer(frame, *pet.title_layer);
  if (pet.hovered) draw_side_buttons(frame, s, pet.skin_id, pet.hovered_button);
}

}  // namespace zindle
