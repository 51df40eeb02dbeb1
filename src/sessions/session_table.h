// The session table: one pet per Claude Code session, the figures they get, the ready pet
// shown at start, and what /state reports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/figure_catalogue.h"
#include "model/hook_event.h"
#include "model/shared_state.h"
#include "pets/pet_window.h"

namespace zindle {

// The session id of the ready pet until a session takes it over.
constexpr std::string_view READY_KEY = "__zindle_ready__";
constexpr std::string_view READY_TITLE = "准备就绪";
constexpr std::string_view SWITCHED_NOTICE = "已切换：";

struct SessionTable {
  std::optional<std::string> ready_key;  // present while the ready pet waits
  std::unordered_map<std::string, PetWindow> sessions;
  std::unordered_map<platform::WindowId, std::string> windows;  // one entry per pet
  std::shared_ptr<PublishedState> published_state;
  std::shared_ptr<TitleMap> title_map;
  std::uint64_t next_figure = 0;  // the cycle's position; never reset
  bool random_order = false;
};

// The figure for a new pet: the next in the cycle, or one at random.
std::string next_figure_id(SessionTable& table);

PetWindow* find_by_window(SessionTable& table, platform::WindowId window);
PetWindow* get(SessionTable& table, std::string_view session_id);

// Makes sure the session has a pet: its own, the ready pet taken over, or a new one at a
// random place (none when the window cannot be made).
void ensure(SessionTable& table, const std::string& session_id, Clock::time_point now);

// Opens the ready pet at `position` unless it was opened already, and publishes.
void create_ready_pet(SessionTable& table, platform::IntPoint position, Clock::time_point now);

// One hook notification, then publishes: the session's pet is found, taken over or made and
// its mood moves; a session that has ended (SessionEnd) has its pet closed instead.
void take_notification(SessionTable& table, const std::string& session_id, const HookEvent& event,
                       Clock::time_point now);

// Removes the session's pet (destroying its window), then publishes.
void close(SessionTable& table, const std::string& session_id);
void close_all(SessionTable& table);
// Closes every pet whose mood is "done"; publishes only when there was one.
void close_completed(SessionTable& table);

// Gives the pet the figure of SKIN_TABLE[index] with a short notice; the figure it has
// already, an index outside the table and a missing pet change nothing.
void switch_figure(SessionTable& table, const std::string& session_id, std::size_t index, Clock::time_point now);

// Copies the titles the titles thread found (their first 24 characters).
void sync_titles(SessionTable& table);

// Rewrites published_state: every pet's session id mapped to its mood.
void publish(const SessionTable& table);

constexpr std::size_t AI_TITLE_LENGTH = 24;

}  // namespace zindle
