/*
 * Applies a menu command to the state its context refers to, and collects the values the menu
 * displays. Settings are changed in memory first and then saved whole, so current_menu_values
 * shows the new choice even when saving fails.
 */
#include "app/menu_commands.h"

#include <string>

#include "app/hooks_config.h"
#include "platform/platform.h"
#include "tray/menu_content.h"

namespace zindle {
namespace {

void set_pet_order(MenuCommandContext& context, PetOrder order) {
  context.settings.pet_order = order;
  // The table keeps its own copy of the choice; if this line were missing, it would hold the old
  // order until the next start.
  context.table.random_order = order == PetOrder::RANDOM;
  save_settings(context.settings);
}

}  // namespace

void run_menu_command(MenuCommand command, MenuCommandContext& context) {
  switch (command) {
    case MenuCommand::copy_hooks_config: platform::set_clipboard_text(hooks_config_text(context.port)); break;
    case MenuCommand::toggle_listening: {
      // Held in a local so that the flag and the tray icon get the same value.
      const bool listening = !context.listening.load();
      context.listening.store(listening);
      if (context.tray) show_listening_state(*context.tray, listening);
      break;
    }
    case MenuCommand::close_all: close_all(context.table); break;
    case MenuCommand::close_completed: close_completed(context.table); break;
    case MenuCommand::exit: platform::request_exit(); break;
    // The switch turns off only our own entry; one pointing elsewhere counts as off and is replaced.
    case MenuCommand::toggle_autostart: platform::set_autostart(!platform::autostart_enabled()); break;
    case MenuCommand::toggle_startup_pet:
      context.settings.startup_pet = !context.settings.startup_pet;
      save_settings(context.settings);
      break;
    case MenuCommand::toggle_hide_in_fullscreen:
      context.settings.hide_in_fullscreen = !context.settings.hide_in_fullscreen;
      save_settings(context.settings);
      break;
    case MenuCommand::order_random: set_pet_order(context, PetOrder::RANDOM); break;
    case MenuCommand::order_cycle: set_pet_order(context, PetOrder::CYCLE); break;
    case MenuCommand::open_website: platform::open_url(std::string(WEBSITE_URL)); break;
    case MenuCommand::open_recommendation: platform::open_url(std::string(RECOMMENDATION_URL)); break;
  }
}

MenuValues current_menu_values(const Settings& settings, bool listening) {
  // The initializers go by position; the first is the inverse of the flag, so listening being true
  // gives false.
  return MenuValues{!listening, settings.pet_order == PetOrder::RANDOM, settings.startup_pet,
                    platform::autostart_enabled(), settings.hide_in_fullscreen};
}

}  // namespace zindle
