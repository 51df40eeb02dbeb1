// The options that zindle-render's figure and pet commands share: which figure, mood,
// time and scale, and how the picture is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "canvas/pixmap.h"
#include "commands.h"
#include "model/mood.h"

namespace zindle::render_tool {

struct FigureOptions {
  std::string skin = "zindlemesh";
  Mood mood = Mood::Idle;
  double time = 0;
  double scale = 1;
  bool spin = false;
  std::optional<std::uint32_t> background;
  std::string out;
};

// The help lines of the shared options.
extern const char* const FIGURE_OPTIONS_HELP;

struct OptionResult {
  bool taken = false;  // the argument is one of the shared options
  std::optional<std::string> error;
};

// Takes the shared option at arguments[i] and its value (advancing i past it).
OptionResult take_figure_option(const Arguments& arguments, std::size_t& i, FigureOptions& options);

// A number written in full, finite; nothing otherwise.
std::optional<double> parse_number(const std::string& text);

// The frame's pixmap for the scale: ceil(170 s) x ceil(192 s), transparent.
std::optional<canvas::Pixmap> frame_pixmap(double scale);

// The picture over the background colour when one was asked for, then the PNG file;
// prints why and returns 1 when the file cannot be written.
int write_picture(const char* command, const FigureOptions& options, canvas::Pixmap picture);

// Prints the command's usage error; returns the exit code 2.
int usage_error(const char* command, const std::string& message);

}  // namespace zindle::render_tool
