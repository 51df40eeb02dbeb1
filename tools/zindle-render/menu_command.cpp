// zindle-render menu: the tray menu as its window shows it, on any page and with any item
// under the pointer.
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "common/png.h"
#include "figure_options.h"
#include "tray/menu_draw.h"

namespace zindle::render_tool {
namespace {

constexpr const char* COMMAND = "menu";
constexpr double MAX_SCALE = 16.0;

// Holds the state that the real menu would have, set from the options. The defaults draw the main
// page with every switch off at scale 1.
struct MenuOptions {
  MenuPage page = MenuPage::Main;
  MenuHover hover;
  MenuValues values;
  double scale = 1;
  std::string out;
};

const char* menu_usage() {
  return "usage: zindle-render menu [OPTIONS] --out FILE.png\n"
         "\n"
         "Draws the tray menu as its window shows it.\n"
         "\n"
         "options:\n"
         "  --page PAGE         main (default), general, recommend or about\n"
         "  --hover KIND INDEX  the item under the pointer: KIND 1 main item (INDEX 0-3),\n"
         "                      2 tab (0-2), 3 exit, 4 start-with-system toggle, 5 first-pet\n"
         "                      toggle, 6 order segment (0 random, 1 cycle), 7 about link,\n"
         "                      8 recommendation link, 9 hide-in-fullscreen toggle (INDEX 0\n"
         "                      for kinds without one)\n"
         "  --paused            hook listening paused\n"
         "  --random            figures handed out at random (default: in turn)\n"
         "  --startup-pet       the first pet opens at start\n"
         "  --autostart         Zindle starts with the system\n"
         "  --hide-in-fullscreen  pets step aside for fullscreen windows\n"
         "  --scale S           display scale, > 0 and <= 16 (default 1)\n"
         "  --out FILE.png      where to write the picture (required)\n";
}

std::optional<MenuPage> parse_page(const std::string& name) {
  if (name == "main") return MenuPage::Main;
  if (name == "general") return MenuPage::General;
  if (name == "recommend") return MenuPage::Recommend;
  if (name == "about") return MenuPage::About;
  return std::nullopt;
}

// The most items a kind has, 1 for kinds without an index; 0 for no such kind.
int items_of_kind(double kind) {
  // The number is compared as it was parsed, without rounding, so 1.5 matches no kind and gives 0.
  // These numbers are also the ones cast to HoverKind in parse_options, so a new kind needs an
  // entry here, in that enum and in the help text.
  if (kind == 1) return 4;
  if (kind == 2) return 3;
  if (kind == 6) return 2;
  if (kind == 3 || kind == 4 || kind == 5 || kind == 7 || kind == 8 || kind == 9) return 1;
  return 0;
}

// Returns a message for the first argument that cannot be used, or nothing when all are fine.
// Options before the bad one have already been stored, so the caller should drop the options on an
// error. Repeated options keep the last value.
std::optional<std::string> parse_options(const Arguments& arguments, MenuOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // The number of arguments after this one. i is below the size, so the unsigned subtraction
    // cannot wrap; it gives 0 for the last argument.
    const auto remaining = arguments.size() - i - 1;
    if (name == "--paused") {
      options.values.paused = true;
    } else if (name == "--random") {
      options.values.random_order = true;
    } else if (name == "--startup-pet") {
      options.values.startup_pet = true;
    } else if (name == "--autostart") {
      options.values.autostart = true;
    } else if (name == "--hide-in-fullscreen") {
      options.values.hide_in_fullscreen = true;
    } else if (name == "--hover") {
      if (remaining < 2) return std::string("--hover needs KIND and INDEX");
      const auto kind = parse_number(arguments[i + 1]);
      const auto index = parse_number(arguments[i + 2]);
      const int count = kind ? items_of_kind(*kind) : 0;
      // The tests run from left to right and depend on it: index is read only once it is known to
      // exist, and is cast to int only once it is known to lie between 0 and count. "6 1" passes,
      // "6 2" fails because kind 6 has two items, and "2 1.5" fails because the cast gives 1.
      if (count == 0 || !index || *index < 0 || *index >= count || *index != static_cast<int>(*index)) {
        return "no item '" + arguments[i + 1] + " " + arguments[i + 2] + "'";
      }
      options.hover = {static_cast<HoverKind>(*kind), static_cast<int>(*index)};
      // Skips KIND and INDEX; the loop's own step then reaches the next option.
      i += 2;
    } else if (name == "--page" || name == "--scale" || name == "--out") {
      // These three share one check for a missing value, so each name listed here needs its own
      // branch below; a name without one would end up in the last branch and set the output file.
      if (remaining < 1) return name + " needs a value";
      const std::string& value = arguments[++i];
      if (name == "--page") {
        const auto page = parse_page(value);
        if (!page) return "unknown page '" + value + "'";
        options.page = *page;
      } else if (name == "--scale") {
        const auto scale = parse_number(value);
        if (!scale || *scale <= 0 || *scale > MAX_SCALE) {
          return "--scale needs a number > 0 and <= 16, not '" + value + "'";
        }
        options.scale = *scale;
      } else {
        options.out = value;
      }
    } else {
      return "unknown option '" + name + "'";
    }
  }
  if (options.out.empty()) return std::string("--out FILE.png is required");
  return std::nullopt;
}

int run_menu(const Arguments& arguments) {
  MenuOptions options;
  // The options are complete after this line: the output name is not empty and the scale lies
  // above 0 and at most 16.
  if (const auto error = parse_options(arguments, options)) return usage_error(COMMAND, *error);
  const auto picture = draw_menu(options.page, options.hover, options.values, options.scale);
  // No picture is reported as a problem with the scale, with exit code 2, while a file that cannot
  // be written gives 1.
  if (!picture) return usage_error(COMMAND, "--scale gives a menu too large to draw");
  if (!tools::write_png(options.out, picture->pixmap)) {
    std::fprintf(stderr, "zindle-render %s: cannot write '%s'\n", COMMAND, options.out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

const Command MENU_COMMAND{"menu", "draw the tray menu on one of its pages to a PNG file", run_menu, menu_usage};

}  // namespace zindle::render_tool
