/*
 * Reworks premultiplied frames and straight-alpha icons in memory into the words, rectangles and
 * bytes that the X server and the trays take. For a frame, the cut-out pixels and the bands must
 * be made with the same alpha threshold, or the shape would disagree with the picture. For an
 * icon, fit_icon resamples with the weights from area_taps, and status_item_pixmap takes its
 * result and undoes the premultiplication. No state is kept between calls; unusable input leaves
 * the output untouched or gives an empty result.
 */
#include "platform/x11/x11_pixels.h"

#include "platform/argb_words.h"

#include <algorithm>
#include <cmath>

namespace zindle::platform::x11 {
namespace {

// Channels are not masked, so each must be at most 255 or it spills into its neighbour.
constexpr std::uint32_t argb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return a << 24 | r << 16 | g << 8 | b;
}

bool usable(PixelView frame) { return frame.rgba && frame.width > 0 && frame.height > 0; }

// Source pixels covering each destination pixel of a resampled axis, with the share of
// each; the shares of one destination pixel sum to 1.
struct Tap {
  std::int32_t source = 0;
  float weight = 0;
};

// Projects each target pixel back onto the source axis and weighs the source pixels by overlap.
// From 3 to 2 the ratio is 1.5: target 0 spans 0 to 1.5 and takes 2/3 of source 0 and 1/3 of
// source 1. When enlarging from 2 to 4, each target lies inside one source pixel and takes it with
// weight 1. The target length must be above zero.
std::vector<std::vector<Tap>> area_taps(std::int32_t source_length, std::int32_t target_length) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(target_length));
  const double ratio = static_cast<double>(source_length) / target_length;
  for (std::int32_t i = 0; i < target_length; ++i) {
    const double begin = i * ratio;
    const double end = (i + 1) * ratio;
    const auto first = static_cast<std::int32_t>(std::floor(begin));
    // Rounding may put the end slightly past the last source pixel, and the limit keeps the index
    // in range.
    const auto last = std::min(source_length, static_cast<std::int32_t>(std::ceil(end)));
    for (std::int32_t s = first; s < last; ++s) {
      const double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (overlap > 0) taps[i].push_back({s, static_cast<float>(overlap / ratio)});
    }
  }
  return taps;
}

}  // namespace

void to_cut_out_argb(PixelView frame, std::uint32_t* out, std::size_t stride) {
  if (!usable(frame)) return;
  // Most pixels are empty or opaque and come out as they are; only soft edges need work.
  to_argb(frame, out, stride);
  for (std::int32_t y = 0; y < frame.height; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
    for (std::int32_t x = 0; x < frame.width; ++x) {
      const std::uint32_t v = row[x];
      const std::uint32_t a = v >> 24;
      if (a == 0 || a == 255) continue;
      // The same constant is the threshold for coverage_bands in this mode, so pixels cleared here
      // are the ones the bounding shape cuts away.
      if (a < CUT_OUT_MIN_ALPHA) {
        row[x] = 0;
        continue;
      }
      // Divides the alpha out again, rounding to nearest: colour 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128. The limit holds a colour larger than its alpha to 255.
      auto straight = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
      row[x] = argb(straight((v >> 16) & 0xFF), straight((v >> 8) & 0xFF), straight(v & 0xFF), 255);
    }
  }
}

// Collects the runs of each row as bands of height 1, then folds the row into the one above if the
// runs match. Three rows that each cover x 2 to 4 end as the single band {2, 0, 3, 3}.
std::vector<Band> coverage_bands(PixelView frame, std::uint8_t min_alpha) {
  std::vector<Band> bands;
  if (!usable(frame)) return bands;
  std::size_t previous_row = 0;  // where the bands of the row above begin
  std::size_t previous_count = 0;
  for (std::int32_t y = 0; y < frame.height; ++y) {
    // Points at the first alpha byte of the row; rows are packed, with no padding between them.
    const std::uint8_t* alpha = frame.rgba + static_cast<std::size_t>(y) * frame.width * 4 + 3;
    const std::size_t row_start = bands.size();
    for (std::int32_t x = 0; x < frame.width;) {
      if (alpha[x * 4] < min_alpha) {
        ++x;
        continue;
      }
      const std::int32_t start = x;
      while (x < frame.width && alpha[x * 4] >= min_alpha) ++x;
      bands.push_back({start, y, x - start, 1});
    }
    const std::size_t count = bands.size() - row_start;
    // An empty row counts as different and sets previous_count to 0, so equal runs below a gap
    // start new bands instead of stretching across it. Only x and width are compared, since y
    // differs and the upper band may already be taller.
    const bool same_runs = count > 0 && count == previous_count &&
                           std::equal(bands.begin() + row_start, bands.end(), bands.begin() + previous_row,
                                      [](const Band& a, const Band& b) { return a.x == b.x && a.width == b.width; });
    if (same_runs) {
      // The row's own bands are dropped and those above grow. previous_row stays put, so the next
      // row is compared with the same bands.
      bands.resize(row_start);
      for (std::size_t i = previous_row; i < row_start; ++i) ++bands[i].height;
    } else {
      previous_row = row_start;
      previous_count = count;
    }
  }
  return bands;
}

std::vector<std::uint32_t> fit_icon(const TrayImage& image, std::int32_t width, std::int32_t height) {
  if (image.width < 1 || image.height < 1 || width < 1 || height < 1 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return {};
  }
  // The smaller scale makes both sides fit: 64x32 into 24x24 gives 0.375, so 24x12. The clamp
  // below keeps a very thin icon at least one pixel thick.
  const double scale = std::min(static_cast<double>(width) / image.width, static_cast<double>(height) / image.height);
  const auto fitted_width =
      std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(image.width * scale)), 1, width);
  const auto fitted_height =
      std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(image.height * scale)), 1, height);

  // Premultiplied floats, resampled horizontally, then vertically.
  const std::size_t source_pixels = static_cast<std::size_t>(image.width) * image.height;
  std::vector<float> premultiplied(source_pixels * 4);
  // Averaging straight colours would let the hidden colour of transparent pixels bleed into the
  // edges; premultiplied, they weigh nothing.
  for (std::size_t i = 0; i < source_pixels; ++i) {
    const float alpha = image.rgba[i * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) premultiplied[i * 4 + c] = image.rgba[i * 4 + c] * alpha;
    premultiplied[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  const auto columns = area_taps(image.width, fitted_width);
  // Has the target width but still the source height. It must start at zero because the taps are
  // added up in place.
  std::vector<float> wide(static_cast<std::size_t>(image.height) * fitted_width * 4, 0.0f);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < fitted_width; ++x) {
      float* out = &wide[(static_cast<std::size_t>(y) * fitted_width + x) * 4];
      for (const Tap& tap : columns[x]) {
        const float* in = &premultiplied[(static_cast<std::size_t>(y) * image.width + tap.source) * 4];
        for (int c = 0; c < 4; ++c) out[c] += in[c] * tap.weight;
      }
    }
  }
  const auto rows = area_taps(image.height, fitted_height);
  std::vector<std::uint32_t> result(static_cast<std::size_t>(width) * height, 0);
  // When the spare space is odd, the extra pixel goes to the right or the bottom. The border keeps
  // the 0 it was filled with, which is transparent.
  const std::int32_t left = (width - fitted_width) / 2;
  const std::int32_t top = (height - fitted_height) / 2;
  for (std::int32_t y = 0; y < fitted_height; ++y) {
    for (std::int32_t x = 0; x < fitted_width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : rows[y]) {
        const float* in = &wide[(static_cast<std::size_t>(tap.source) * fitted_width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += in[c] * tap.weight;
      }
      // Rounding in the float sums may leave a value just outside the byte range, and argb does
      // not mask. The long limits match the type lround returns.
      auto channel = [&](int c) { return static_cast<std::uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L)); };
      result[static_cast<std::size_t>(top + y) * width + left + x] =
          argb(channel(0), channel(1), channel(2), channel(3));
    }
  }
  return result;
}

// The shifts fix the byte order whatever the machine's own is: the word 0x80400000 becomes the
// bytes 80 80 00 00, its red 0x40 doubled by dividing out the alpha. An empty result of fit_icon
// passes through as empty.
std::vector<std::uint8_t> status_item_pixmap(const TrayImage& image, std::int32_t side) {
  const std::vector<std::uint32_t> words = fit_icon(image, side, side);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (const std::uint32_t word : words) {
    const std::uint32_t alpha = word >> 24;
    // Back to straight alpha, rounding to nearest.
    const auto straight = [alpha](std::uint32_t premultiplied) {
      // Alpha 0 is handled first, as it would divide by zero.
      return static_cast<std::uint8_t>(
          alpha == 0 ? 0 : std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
    };
    bytes.push_back(static_cast<std::uint8_t>(alpha));
    bytes.push_back(straight((word >> 16) & 0xFF));
    bytes.push_back(straight((word >> 8) & 0xFF));
    bytes.push_back(straight(word & 0xFF));
  }
  return bytes;
}

}  // namespace zindle::platform::x11
