/*
 * Holds the platform's tray icon through the exists flag, swaps its picture with the listening
 * state and filters its clicks down to those that toggle the menu. Moving a TrayIcon hands the
 * flag on, so the emptied object does not remove the icon when it is destroyed.
 */
#include "tray/tray_icon.h"

#include <utility>

namespace zindle {

TrayIcon::TrayIcon(TrayIcon&& other) noexcept
    : icons(std::move(other.icons)),
      exists(std::exchange(other.exists, false)),
      shows_listening(other.shows_listening) {}

TrayIcon& TrayIcon::operator=(TrayIcon&& other) noexcept {
  if (this != &other) {
    if (exists) platform::destroy_tray();
    icons = std::move(other.icons);
    exists = std::exchange(other.exists, false);
    shows_listening = other.shows_listening;
  }
  return *this;
}

TrayIcon::~TrayIcon() {
  if (exists) platform::destroy_tray();
}

TrayIcon create_tray_icon(TrayIcons icons) {
  TrayIcon tray;
  tray.icons = std::move(icons);
  tray.exists = platform::create_tray(tray.icons.active, TRAY_TOOLTIP);
  return tray;
}

void show_listening_state(TrayIcon& tray, bool listening) {
  // shows_listening starts true, matching the active picture create_tray_icon puts up, so a first
  // call with true changes nothing.
  if (!tray.exists || tray.shows_listening == listening) return;
  platform::set_tray_image(listening ? tray.icons.active : tray.icons.paused);
  tray.shows_listening = listening;
}

std::optional<platform::IntRect> tray_rectangle(const TrayIcon& tray) {
  if (!tray.exists) return std::nullopt;
  return platform::tray_rect();
}

bool toggles_menu(const platform::TrayClick& click) {
  const bool side_button = click.button == platform::MouseButton::Left || click.button == platform::MouseButton::Right;
  return side_button && click.state == platform::ButtonState::Released && !click.double_click;
}

std::optional<platform::TrayClick> take_menu_toggle(TrayIcon& tray) {
  if (!tray.exists) return std::nullopt;
  // Clicks that do not toggle are dropped here. Returning at the first match leaves the rest
  // queued, so two quick clicks open and close the menu in separate calls.
  while (const auto click = platform::next_tray_click()) {
    if (toggles_menu(*click)) return click;
  }
  return std::nullopt;
}

platform::IntRect click_anchor(const TrayIcon& tray, const platform::TrayClick& click) {
  if (const auto icon = tray_rectangle(tray)) return *icon;
  return menu_anchor(std::nullopt, click.position ? click.position : platform::cursor_position());
}

}  // namespace zindle
