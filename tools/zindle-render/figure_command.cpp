// zindle-render figure: one frame of a figure in a mood, as the pet window would draw it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "draw.h"
#include "png.h"
#include "pose.h"
#include "skins/skin.h"

namespace zindle::render_tool {
namespace {

constexpr std::string_view SKINS[] = {"zindlemesh", "dedovureda", "zivuruda"};
constexpr std::string_view MOODS[] = {"idle", "working", "question", "error", "happy", "done", "sneaky"};
constexpr double MAX_SCALE = 16.0;

struct FigureOptions {
  std::string skin = "zindlemesh";
  std::string mood = "idle";
  double time = 0;
  double scale = 1;
  bool spin = false;
  std::optional<std::uint32_t> background;
  std::string out;
};

const char* figure_usage() {
  return "usage: zindle-render figure [OPTIONS] --out FILE.png\n"
         "\n"
         "Draws one frame of a figure, posed for a mood at a time after the mood began\n"
         "(the pet and its mood both start at time 0), through the pet window's transform.\n"
         "\n"
         "options:\n"
         "  --skin NAME         zindlemesh (default), dedovureda or zivuruda\n"
         "  --mood MOOD         idle (default), working, question, error, happy, done, sneaky\n"
         "  --time SECONDS      seconds since the mood changed, >= 0 (default 0)\n"
         "  --scale S           display scale, > 0 and <= 16 (default 1); the frame is\n"
         "                      ceil(170 S) x ceil(192 S) pixels\n"
         "  --spin              turn the figure steadily, as ZINDLE_3D_SPIN=1 does\n"
         "  --background COLOUR draw over an opaque #rrggbb instead of transparency\n"
         "  --out FILE.png      where to write the picture (required)\n";
}

bool is_one_of(std::string_view value, const auto& choices) {
  for (std::string_view choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

std::optional<double> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "zindle-render figure: %s (see zindle-render figure --help)\n", message.c_str());
  return 2;
}

// Fills options from the arguments; an error message when they are not usable.
std::optional<std::string> parse_options(const Arguments& arguments, FigureOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--spin") {
      options.spin = true;
      continue;
    }
    if (name != "--skin" && name != "--mood" && name != "--time" && name != "--scale" && name != "--background" &&
        name != "--out") {
      return "unknown option '" + name + "'";
    }
    if (i + 1 >= arguments.size()) return name + " needs a value";
    const std::string& value = arguments[++i];
    if (name == "--skin") {
      if (!is_one_of(value, SKINS)) return "unknown skin '" + value + "'";
      options.skin = value;
    } else if (name == "--mood") {
      if (!is_one_of(value, MOODS)) return "unknown mood '" + value + "'";
      options.mood = value;
    } else if (name == "--time") {
      const auto time = parse_number(value);
      if (!time || *time < 0) return "--time needs a number of seconds >= 0, not '" + value + "'";
      options.time = *time;
    } else if (name == "--scale") {
      const auto scale = parse_number(value);
      if (!scale || *scale <= 0 || *scale > MAX_SCALE) return "--scale needs a number > 0 and <= 16, not '" + value + "'";
      options.scale = *scale;
    } else if (name == "--background") {
      options.background = parse_hex_colour(value);
      if (!options.background) return "--background needs a colour #rrggbb, not '" + value + "'";
    } else {
      options.out = value;
    }
  }
  if (options.out.empty()) return std::string("--out FILE.png is required");
  return std::nullopt;
}

int run_figure(const Arguments& arguments) {
  FigureOptions options;
  if (const auto error = parse_options(arguments, options)) return usage_error(*error);

  const auto width = static_cast<std::int32_t>(std::ceil(170 * options.scale));
  const auto height = static_cast<std::int32_t>(std::ceil(192 * options.scale));
  auto pixmap = canvas::create_pixmap(width, height);
  if (!pixmap) return usage_error("--scale gives a frame too large to draw");
  if (options.background) {
    const canvas::Colour colour = unpack_colour(*options.background);
    for (std::size_t i = 0; i < pixmap->pixels.size(); i += 4) {
      pixmap->pixels[i] = colour.r;
      pixmap->pixels[i + 1] = colour.g;
      pixmap->pixels[i + 2] = colour.b;
      pixmap->pixels[i + 3] = 255;
    }
  }

  const auto skin = create_skin(options.skin, options.spin);
  const Pose pose = pose_for_mood(options.mood, options.time, options.time);
  skin->before_frame();
  const float x_offset = skin->x_offset();
  const auto s = static_cast<float>(options.scale);
  DrawTarget target{*pixmap, figure_transform(s, x_offset, pose), FIGURE_SCALE};
  skin->draw(target, figure_mood(options.mood), pose, options.time);

  if (!write_png(options.out, *pixmap)) {
    std::fprintf(stderr, "zindle-render figure: cannot write '%s'\n", options.out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

const Command FIGURE_COMMAND{"figure", "draw one frame of a figure in a mood to a PNG file", run_figure,
                             figure_usage};

}  // namespace zindle::render_tool
