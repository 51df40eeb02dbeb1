// What the menu's items do: the app runs the command the menu window reports.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/settings.h"
#include "sessions/session_table.h"
#include "tray/menu_draw.h"
#include "tray/menu_layout.h"
#include "tray/tray_icon.h"

namespace zindle {

// What a command reads and changes; the tray icon is absent when the platform gave none.
struct MenuCommandContext {
  SessionTable& table;
  Settings& settings;
  std::atomic<bool>& listening;
  TrayIcon* tray;
  std::uint16_t port;  // the one the endpoint listens on, for the copied configuration
  Clock::time_point now;
};

// Runs the command. Whether the menu then closes or is drawn again with the new values is
// closes_menu(command); the settings commands always save, even an unchanged choice.
void run_menu_command(MenuCommand command, MenuCommandContext& context);

// The values the menu shows, the start-with-the-system switch read afresh.
MenuValues current_menu_values(const Settings& settings, bool listening);

}  // namespace zindle
