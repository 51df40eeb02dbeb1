#include "sessions/session_table.h"

#include <mutex>
#include <utility>
#include <vector>

#include "base/random.h"
#include "base/utf8.h"
#include "pets/pet_frame.h"
#include "pets/placement.h"
#include "sessions/mood_machine.h"

namespace zindle {
namespace {

// Puts a new pet into the table and shows its window.
PetWindow& insert(SessionTable& table, PetWindow pet) {
  const platform::WindowId window = pet.window.id();
  table.windows[window] = pet.session_id;
  platform::show_window(window);
  std::string key = pet.session_id;
  return table.sessions.insert_or_assign(std::move(key), std::move(pet)).first->second;
}

// Steps 1 and 2 of closing: the pet goes, with its window.
void remove(SessionTable& table, const std::string& session_id) {
  if (table.ready_key == session_id) table.ready_key.reset();
  const auto found = table.sessions.find(session_id);
  if (found == table.sessions.end()) return;
  table.windows.erase(found->second.window.id());
  table.sessions.erase(found);
}

// The waiting ready pet becomes the session's pet, as if new: same window, place and figure.
bool adopt_ready_pet(SessionTable& table, const std::string& session_id, Clock::time_point now) {
  const std::string ready = *std::exchange(table.ready_key, std::nullopt);
  auto node = table.sessions.extract(ready);
  if (node.empty()) return false;
  PetWindow& pet = node.mapped();
  table.windows[pet.window.id()] = session_id;
  pet.session_id = session_id;
  pet.prompt_title.clear();
  pet.ai_title.reset();
  set_mood(pet, Mood::Idle, now);
  node.key() = session_id;
  table.sessions.insert(std::move(node));
  return true;
}

}  // namespace

std::string next_figure_id(SessionTable& table) {
  std::size_t index = 0;
  if (table.random_order) {
    index = static_cast<std::size_t>(unbiased_index(SKIN_TABLE.size()));
  } else {
    index = static_cast<std::size_t>(table.next_figure % SKIN_TABLE.size());
    ++table.next_figure;
  }
  return std::string(SKIN_TABLE[index].skin_id);
}

PetWindow* find_by_window(SessionTable& table, platform::WindowId window) {
  const auto found = table.windows.find(window);
  return found == table.windows.end() ? nullptr : get(table, found->second);
}

PetWindow* get(SessionTable& table, std::string_view session_id) {
  const auto found = table.sessions.find(std::string(session_id));
  return found == table.sessions.end() ? nullptr : &found->second;
}

void ensure(SessionTable& table, const std::string& session_id, Clock::time_point now) {
  // A client that sends the ready pet's own key is a session like any other: it takes the
  // ready pet over rather than steering it while it waits for the first real session.
  const bool sends_ready_key = table.ready_key == session_id;
  if (table.sessions.contains(session_id) && !sends_ready_key) return;
  if (table.ready_key && adopt_ready_pet(table, session_id, now)) return;
  auto pet = PetWindow::create(session_id, next_figure_id(table), random_session_position(), now);
  if (pet) insert(table, std::move(*pet));
}

void create_ready_pet(SessionTable& table, platform::IntPoint position, Clock::time_point now) {
  // A session may have sent the ready key itself; a second pet under it would leave the
  // first one's window behind.
  if (table.ready_key || table.sessions.contains(std::string(READY_KEY))) return;
  auto pet = PetWindow::create(std::string(READY_KEY), next_figure_id(table), position, now);
  if (!pet) return;
  pet->prompt_title = READY_TITLE;
  set_mood(*pet, Mood::Done, now);
  pet->stay_put = true;  // it waits beside the tray and does not follow the pointer
  PetWindow& ready = insert(table, std::move(*pet));
  render_pet(ready, now);
  table.ready_key = std::string(READY_KEY);
  publish(table);
}

void take_notification(SessionTable& table, const std::string& session_id, const HookEvent& event,
                       Clock::time_point now) {
  // Finished sessions would otherwise pile up at the pointer in "done" for ever.
  if (event.hook_event_name == "SessionEnd") {
    close(table, session_id);
    return;
  }
  ensure(table, session_id, now);
  if (PetWindow* pet = get(table, session_id)) apply_event(*pet, event, now);
  publish(table);
}

void close(SessionTable& table, const std::string& session_id) {
  remove(table, session_id);
  publish(table);
}

void close_all(SessionTable& table) {
  table.ready_key.reset();
  table.sessions.clear();
  table.windows.clear();
  publish(table);
}

void close_completed(SessionTable& table) {
  std::vector<std::string> completed;
  for (const auto& [session_id, pet] : table.sessions) {
    if (pet.mood == Mood::Done) completed.push_back(session_id);
  }
  for (const std::string& session_id : completed) remove(table, session_id);
  if (!completed.empty()) publish(table);
}

void switch_figure(SessionTable& table, const std::string& session_id, std::size_t index, Clock::time_point now) {
  PetWindow* pet = get(table, session_id);
  if (!pet || index >= SKIN_TABLE.size() || pet->skin_id == SKIN_TABLE[index].skin_id) return;
  pet->skin_id = std::string(SKIN_TABLE[index].skin_id);
  pet->skin = create_skin(pet->skin_id);
  pet->notice = std::string(SWITCHED_NOTICE) + std::string(SKIN_TABLE[index].display_name);
  pet->notice_since = now;
}

void sync_titles(SessionTable& table) {
  std::lock_guard lock(table.title_map->mutex);
  for (auto& [session_id, pet] : table.sessions) {
    const auto found = table.title_map->titles.find(session_id);
    if (found == table.title_map->titles.end()) continue;
    std::string title = utf8_prefix(found->second, AI_TITLE_LENGTH);
    if (pet.ai_title != title) pet.ai_title = std::move(title);
  }
}

void publish(const SessionTable& table) {
  // nlohmann's objects keep their keys in ascending byte order.
  nlohmann::json state = nlohmann::json::object();
  for (const auto& [session_id, pet] : table.sessions) state[session_id] = mood_name(pet.mood);
  table.published_state->replace(std::move(state));
}

}  // namespace zindle
