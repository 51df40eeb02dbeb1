// zindle-render pet: a whole pet frame, figure and overlays, as its window would show it.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "commands.h"
#include "figure_options.h"
#include "figures/figure.h"
#include "pets/pet_frame.h"
#include "pets/pet_window.h"
#include "platform/headless/headless.h"

namespace zindle::render_tool {
namespace {

constexpr const char* COMMAND = "pet";

// Filled by parse_options and copied onto the pet by run_pet. An absent since_mood differs from 0:
// it makes run_pet fall back to the figure's time. hovered_button is set only together with
// hovered.
struct PetOptions {
  FigureOptions figure;
  std::optional<double> since_mood;
  std::optional<std::string> title;
  std::optional<std::string> notice;
  bool bubble = true;
  bool hovered = false;
  std::optional<int> hovered_button;
};

// The string is static so that the returned pointer stays valid after the call; it is built once,
// on the first call.
const char* pet_usage() {
  static const std::string usage =
      std::string(
          "usage: zindle-render pet [OPTIONS] --out FILE.png\n"
          "\n"
          "Composes one whole pet frame: ground shadow, figure, confetti in \"done\", the\n"
          "bubble, the title plate and, when hovered, the side buttons.\n"
          "\n"
          "options:\n") +
      FIGURE_OPTIONS_HELP +
      "  --since-mood SECONDS\n"
      "                      seconds since the mood changed, >= 0 (default: --time)\n"
      "  --title TEXT        the session's title on the plate at the bottom\n"
      "  --notice TEXT       a short notice in the bubble, shown in every mood\n"
      "  --no-bubble         the bubble turned off by a double-click (a notice still shows)\n"
      "  --hover [0-3]       the pointer over the pet, optionally on side button 0 to 3\n";
  return usage.c_str();
}

// The value of an option that needs one, moving i onto it.
std::optional<std::string> value_of(const Arguments& arguments, std::size_t& i) {
  if (i + 1 >= arguments.size()) return std::nullopt;
  return arguments[++i];
}

// Returns the text of the first error, or nullopt when all arguments are accepted. On an error,
// options may already be partly filled.
std::optional<std::string> parse_options(const Arguments& arguments, PetOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A reference to this element, so messages still name the option after i has moved on to its
    // value.
    const std::string& name = arguments[i];
    if (name == "--no-bubble") {
      options.bubble = false;
    } else if (name == "--hover") {
      options.hovered = true;
      // The button is optional, so the next argument is consumed only if it is a single digit from
      // 0 to 3. "--hover 2" selects button 2, while in "--hover 7" the 7 is left for the next
      // round and read as an option itself.
      const bool button_follows = i + 1 < arguments.size() && arguments[i + 1].size() == 1 &&
                                  arguments[i + 1][0] >= '0' && arguments[i + 1][0] <= '3';
      if (button_follows) options.hovered_button = arguments[++i][0] - '0';
    } else if (name == "--since-mood" || name == "--title" || name == "--notice") {
      const auto value = value_of(arguments, i);
      if (!value) return name + " needs a value";
      if (name == "--title") {
        options.title = *value;
      } else if (name == "--notice") {
        options.notice = *value;
      } else {
        options.since_mood = parse_number(*value);
        // The empty check must come first, since the comparison dereferences the parsed number.
        if (!options.since_mood || *options.since_mood < 0) {
          return "--since-mood needs a number of seconds >= 0, not '" + *value + "'";
        }
      }
    } else {
      const OptionResult result = take_figure_option(arguments, i, options.figure);
      if (!result.taken) return "unknown option '" + name + "'";
      if (result.error) return result.error;
    }
  }
  // Tested after the loop because --out may stand anywhere among the arguments.
  if (options.figure.out.empty()) return std::string("--out FILE.png is required");
  return std::nullopt;
}

int run_pet(const Arguments& arguments) {
  PetOptions options;
  if (const auto error = parse_options(arguments, options)) return usage_error(COMMAND, *error);
  const FigureOptions& figure = options.figure;
  // The result is used only as a test, so an excessive scale ends as a usage error before any
  // window is created.
  if (!frame_pixmap(figure.scale)) return usage_error(COMMAND, "--scale gives a frame too large to draw");

  platform::headless::reset();
  platform::headless::set_window_scale(figure.scale);
  // The clock is read once and the other times are offsets from it, so the ages depend on the
  // options, not on how long the run takes. With a time of 2 and --since-mood 0.5, now is created
  // + 2 s and mood_since is created + 1.5 s.
  const Clock::time_point created = Clock::now();
  const Clock::time_point now =
      created + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(figure.time));
  auto pet = PetWindow::create("zindle-render", figure.skin, {0, 0}, created);
  if (!pet) return usage_error(COMMAND, "cannot make the pet's window");
  // Set again after creation because create receives figure.skin but not figure.spin.
  pet->skin = create_skin(figure.skin, figure.spin);
  pet->mood = figure.mood;
  pet->mood_since = now - std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(options.since_mood.value_or(figure.time)));
  pet->ai_title = options.title;
  pet->notice = options.notice;
  // The notice has age zero at the rendered moment, whatever the figure's time.
  pet->notice_since = now;
  pet->bubble_on = options.bubble;
  pet->hovered = options.hovered;
  pet->hovered_button = options.hovered_button;

  render_pet(*pet, now);
  return write_picture(COMMAND, figure, pet->frame);
}

}  // namespace

const Command PET_COMMAND{"pet", "compose a whole pet frame (figure, bubble, title, buttons) to a PNG file", run_pet,
                          pet_usage};

}  // namespace zindle::render_tool
