// zindle-render figure: one frame of a figure in a mood, as the pet window would draw it.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "canvas/shapes.h"
#include "commands.h"
#include "figure_options.h"
#include "figures/figure.h"
#include "figures/pose.h"

namespace zindle::render_tool {
namespace {

constexpr const char* COMMAND = "figure";

const char* figure_usage() {
  // Static, so that the pointer returned stays valid after the call; a local string would be
  // destroyed on return. It is built once, at the first call.
  static const std::string usage =
      std::string(
          "usage: zindle-render figure [OPTIONS] --out FILE.png\n"
          "\n"
          "Draws one frame of a figure, posed for a mood at a time after the mood began\n"
          "(the pet and its mood both start at time 0), through the pet window's transform.\n"
          "\n"
          "options:\n") +
      FIGURE_OPTIONS_HELP;
  return usage.c_str();
}

// Fills options from the arguments; an error message when they are not usable.
std::optional<std::string> parse_options(const Arguments& arguments, FigureOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // take_figure_option moves i onto the option's value, and the loop's own step then goes on to
    // the next option.
    const OptionResult result = take_figure_option(arguments, i, options);
    if (!result.taken) return "unknown option '" + arguments[i] + "'";
    if (result.error) return result.error;
  }
  if (options.out.empty()) return std::string("--out FILE.png is required");
  return std::nullopt;
}

int run_figure(const Arguments& arguments) {
  FigureOptions options;
  if (const auto error = parse_options(arguments, options)) return usage_error(COMMAND, *error);

  auto pixmap = frame_pixmap(options.scale);
  if (!pixmap) return usage_error(COMMAND, "--scale gives a frame too large to draw");

  const auto skin = create_skin(options.skin, options.spin);
  // The same time goes in twice because pet and mood both start at 0, so the time spent in the
  // mood equals the pet's age.
  const Pose pose = pose_for_mood(options.mood, options.time, options.time);
  // The order matters: before_frame runs ahead of the other calls for the frame, and x_offset has
  // to be known before the transform is built from it.
  skin->before_frame();
  const float x_offset = skin->x_offset();
  const auto s = static_cast<float>(options.scale);
  DrawTarget target{*pixmap, figure_transform(s, x_offset, pose), FIGURE_SCALE};
  skin->draw(target, figure_mood(options.mood), pose, options.time);
  // The pixmap is moved out here, so target must not be drawn to afterwards.
  return write_picture(COMMAND, options, std::move(*pixmap));
}

}  // namespace

const Command FIGURE_COMMAND{"figure", "draw one frame of a figure in a mood to a PNG file", run_figure, figure_usage};

}  // namespace zindle::render_tool
