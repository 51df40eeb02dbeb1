/*
 * Turns command-line words into a FigureOptions and, at the end of a run, a finished pixmap into a
 * PNG file. A command calls take_figure_option for its arguments in turn, gets its canvas from
 * frame_pixmap, draws, and hands the result to write_picture, which lays the background under it
 * before encoding. Nothing is remembered between calls: all settings travel in the caller's
 * FigureOptions. Parsing problems come back as text for usage_error, which gives exit code 2,
 * while a failed write gives 1.
 */
#include "figure_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "canvas/shapes.h"
#include "common/png.h"
#include "figures/figure.h"

namespace zindle::render_tool {
namespace {

// The skin names and the scale limit are repeated in the help text and error messages below, so
// they have to be changed together.
constexpr std::string_view SKINS[] = {"zindlemesh", "dedovureda", "zivuruda"};
constexpr double MAX_SCALE = 16.0;

bool is_one_of(std::string_view value, const auto& choices) {
  for (std::string_view choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

// Source-over of the premultiplied picture onto an opaque colour.
void put_over_background(canvas::Pixmap& picture, std::uint32_t background) {
  const canvas::Colour colour = unpack_colour(background);
  const std::uint32_t rgb[3] = {colour.r, colour.g, colour.b};
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
    // The colour is already multiplied by alpha, so only the background needs weighting. With
    // alpha 128, a white pixel holds 128 and a white background adds 255 * 127 / 255 = 127, giving
    // 255. A premultiplied channel is at most its alpha, so the sum cannot pass 255.
    const std::uint32_t inverse = 255 - picture.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      picture.pixels[i + c] = static_cast<std::uint8_t>(picture.pixels[i + c] + rgb[c] * inverse / 255);
    picture.pixels[i + 3] = 255;
  }
}

}  // namespace

const char* const FIGURE_OPTIONS_HELP =
    "  --skin NAME         zindlemesh (default), dedovureda or zivuruda\n"
    "  --mood MOOD         idle (default), working, question, error, happy, done, sneaky\n"
    "  --time SECONDS      seconds since the pet appeared, >= 0 (default 0)\n"
    "  --scale S           display scale, > 0 and <= 16 (default 1); the frame is\n"
    "                      ceil(170 S) x ceil(192 S) pixels\n"
    "  --spin              turn the figure steadily, as ZINDLE_3D_SPIN=1 does\n"
    "  --background COLOUR draw over an opaque #rrggbb instead of transparency\n"
    "  --out FILE.png      where to write the picture (required)\n";

std::optional<double> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12px" leaves end short of the full
  // length and is refused. Words such as "inf" and "nan" do parse, which is why the value must
  // also be finite.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

OptionResult take_figure_option(const Arguments& arguments, std::size_t& i, FigureOptions& options) {
  const std::string& name = arguments[i];
  if (name == "--spin") {
    options.spin = true;
    return {true, std::nullopt};
  }
  // A foreign name returns before i or options change, so the caller can still try the argument as
  // an option of its own.
  if (name != "--skin" && name != "--mood" && name != "--time" && name != "--scale" && name != "--background" &&
      name != "--out") {
    return {false, std::nullopt};
  }
  if (i + 1 >= arguments.size()) return {true, name + " needs a value"};
  // Whatever follows is taken as the value, even if it looks like an option: "--skin --spin"
  // reports an unknown skin '--spin'.
  const std::string& value = arguments[++i];
  if (name == "--skin") {
    if (!is_one_of(value, SKINS)) return {true, "unknown skin '" + value + "'"};
    options.skin = value;
  } else if (name == "--mood") {
    const std::optional<Mood> mood = mood_from_name(value);
    if (!mood) return {true, "unknown mood '" + value + "'"};
    options.mood = *mood;
  } else if (name == "--time") {
    const auto time = parse_number(value);
    if (!time || *time < 0) return {true, "--time needs a number of seconds >= 0, not '" + value + "'"};
    options.time = *time;
  } else if (name == "--scale") {
    const auto scale = parse_number(value);
    if (!scale || *scale <= 0 || *scale > MAX_SCALE) {
      return {true, "--scale needs a number > 0 and <= 16, not '" + value + "'"};
    }
    options.scale = *scale;
  } else if (name == "--background") {
    options.background = parse_hex_colour(value);
    if (!options.background) return {true, "--background needs a colour #rrggbb, not '" + value + "'"};
  } else {
    options.out = value;
  }
  return {true, std::nullopt};
}

std::optional<canvas::Pixmap> frame_pixmap(double scale) {
  // Rounding up keeps a partly covered last row or column in the frame: at scale 1.25 the width
  // 212.5 becomes 213.
  return canvas::create_pixmap(static_cast<std::int32_t>(std::ceil(PET_LOGICAL_WIDTH * scale)),
                               static_cast<std::int32_t>(std::ceil(PET_LOGICAL_HEIGHT * scale)));
}

int write_picture(const char* command, const FigureOptions& options, canvas::Pixmap picture) {
  if (options.background) put_over_background(picture, *options.background);
  if (!tools::write_png(options.out, picture)) {
    std::fprintf(stderr, "zindle-render %s: cannot write '%s'\n", command, options.out.c_str());
    return 1;
  }
  return 0;
}

int usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "zindle-render %s: %s (see zindle-render %s --help)\n", command, message.c_str(), command);
  return 2;
}

}  // namespace zindle::render_tool
