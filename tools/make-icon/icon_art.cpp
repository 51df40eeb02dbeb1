#include "icon_art.h"

#include <algorithm>
#include <cmath>

#include "canvas/blend.h"
#include "canvas/canvas.h"
#include "canvas/shapes.h"
#include "figures/figure.h"
#include "figures/pose.h"

namespace zindle::make_icon {
namespace {

// Drawn this many times larger, then averaged down, so every size gets exact area coverage.
constexpr std::int32_t MIN_WORK_SIDE = 1024;

// The badge: warm gold against the figure's cobalt, rimmed dark so it reads on light panels.
constexpr canvas::Colour BADGE_LIGHT{0xff, 0xe2, 0x8a, 0xff};
constexpr canvas::Colour BADGE_DEEP{0xf0, 0x9a, 0x1a, 0xff};
constexpr canvas::Colour RIM{0x6b, 0x3a, 0x06, 0xff};

// zindlemesh's head in its own units: centre and radius.
constexpr float HEAD_X = 50;
constexpr float HEAD_RADIUS = 15.5f;
// The head's diameter as a share of the badge's, and how far below the badge's centre its
// centre sits (a share of the badge's radius), leaving room for the antenna above.
constexpr float HEAD_SHARE = 0.68f;
constexpr float HEAD_DROP = 0.13f;

// Premultiplied source over premultiplied destination, pixel by pixel, both the same size.
void composite_over(canvas::Pixmap& destination, const canvas::Pixmap& source) {
  for (std::size_t i = 0; i + 3 < destination.pixels.size(); i += 4) {
    const std::uint32_t inverse = 255 - source.pixels[i + 3];
    for (int c = 0; c < 4; ++c) {
      destination.pixels[i + c] =
          static_cast<std::uint8_t>(source.pixels[i + c] + canvas::mul255(destination.pixels[i + c], inverse));
    }
  }
}

// Keeps of each pixel only the share that the mask's alpha covers.
void apply_mask(canvas::Pixmap& pixmap, const canvas::Pixmap& mask) {
  for (std::size_t i = 0; i + 3 < pixmap.pixels.size(); i += 4) {
    const std::uint32_t coverage = mask.pixels[i + 3];
    for (int c = 0; c < 4; ++c) {
      pixmap.pixels[i + c] = static_cast<std::uint8_t>(canvas::mul255(pixmap.pixels[i + c], coverage));
    }
  }
}

// Each factor x factor block averaged into one pixel (premultiplied, so edges stay clean).
canvas::Pixmap average_down(const canvas::Pixmap& large, std::int32_t factor) {
  canvas::Pixmap small = *canvas::create_pixmap(large.width / factor, large.height / factor);
  const std::uint32_t count = static_cast<std::uint32_t>(factor * factor);
  for (std::int32_t y = 0; y < small.height; ++y) {
    for (std::int32_t x = 0; x < small.width; ++x) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (std::int32_t dy = 0; dy < factor; ++dy) {
        const std::uint8_t* in = large.row(y * factor + dy) + static_cast<std::size_t>(x) * factor * 4;
        for (std::int32_t dx = 0; dx < factor * 4; ++dx) sum[dx % 4] += in[dx];
      }
      std::uint8_t* out = small.row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return small;
}

// The figure posed at rest, scaled and moved so that its head fills the badge.
canvas::Pixmap draw_head(std::int32_t work_side, float badge_radius) {
  canvas::Pixmap figure = *canvas::create_pixmap(work_side, work_side);
  const Pose pose = pose_for_mood(Mood::Idle, 0, 0);
  const float head_y = 29 + static_cast<float>(pose.head_bob);
  const float units = HEAD_SHARE * badge_radius / HEAD_RADIUS;
  const float centre = static_cast<float>(work_side) / 2;
  const Transform2 placement =
      canvas::multiply(canvas::translate(centre - HEAD_X * units, centre + HEAD_DROP * badge_radius - head_y * units),
                       canvas::scale(units));
  const auto skin = create_skin("zindlemesh", false);
  skin->before_frame();
  DrawTarget target{figure, placement, FIGURE_SCALE};
  skin->draw(target, Mood::Idle, pose, 0);
  return figure;
}

}  // namespace

std::optional<canvas::Pixmap> draw_app_icon(std::int32_t side) {
  if (side < 1 || side > MIN_WORK_SIDE) return std::nullopt;
  const std::int32_t factor = (MIN_WORK_SIDE + side - 1) / side;
  const std::int32_t work_side = side * factor;
  const float pixel = static_cast<float>(factor);  // one pixel of the finished icon
  const float centre = static_cast<float>(work_side) / 2;
  // A quarter pixel of air so the rim's outer edge is not cut by the image's border.
  const float badge_radius = centre - 0.25f * pixel;
  // At least one whole pixel at every size, about a twenty-fourth of the side above that.
  const float rim_width = std::max(1.0f, static_cast<float>(side) / 24) * pixel;

  canvas::Pixmap icon = *canvas::create_pixmap(work_side, work_side);
  const canvas::Path badge = canvas::circle_path(centre, centre, badge_radius);
  const auto shine = canvas::make_radial_gradient({0.36f * work_side, 0.28f * work_side}, 0.85f * work_side,
                                                  {0, BADGE_LIGHT}, {1, BADGE_DEEP});
  canvas::fill_path(icon, badge, *shine, canvas::identity(), true);

  canvas::Pixmap head = draw_head(work_side, badge_radius);
  canvas::Pixmap window = *canvas::create_pixmap(work_side, work_side);
  canvas::fill_path(window, canvas::circle_path(centre, centre, badge_radius - rim_width / 2), canvas::Colour{},
                    canvas::identity(), true);
  apply_mask(head, window);
  composite_over(icon, head);

  const canvas::Path rim = canvas::circle_path(centre, centre, badge_radius - rim_width / 2);
  canvas::stroke_path(icon, rim, {rim_width, canvas::LineCap::BUTT, 4}, RIM, canvas::identity());
  return average_down(icon, factor);
}

}  // namespace zindle::make_icon
