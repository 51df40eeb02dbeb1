/*
 * Finds, reads and writes the settings file. Loading goes from the path through the whole text to
 * parse_settings, which checks the encoding and then fills a Settings that starts at its defaults,
 * from either an object or an array. A failure on the way throws the partly filled value away, and
 * the defaults are used. Saving writes the text from settings_text, whose key names and order
 * names have to match what the reader accepts.
 */
#include "app/settings.h"

#include <set>
#include <system_error>

#include "base/file_io.h"
#include "base/paths.h"
#include "base/runtime_config.h"
#include "base/utf8.h"
#include "hooks/json_reader.h"

namespace zindle {
namespace {

std::optional<PetOrder> pet_order_named(std::string_view name) {
  if (name == "cycle") return PetOrder::CYCLE;
  if (name == "random") return PetOrder::RANDOM;
  return std::nullopt;
}

std::string_view pet_order_name(PetOrder order) { return order == PetOrder::RANDOM ? "random" : "cycle"; }

// A pet order: its name, or an object whose one member is named after it and holds null.
bool read_pet_order(JsonReader& reader, PetOrder& order) {
  std::string name;
  if (reader.peek() == '"') {
    if (!reader.read_string(name)) return false;
  } else {
    if (!reader.take('{')) return false;
    reader.skip_white_space();
    if (!reader.read_string(name)) return false;
    reader.skip_white_space();
    if (!reader.take(':')) return false;
    reader.skip_white_space();
    if (!reader.read_null()) return false;
    reader.skip_white_space();
    if (!reader.take('}')) return false;
  }
  const auto named = pet_order_named(name);
  // An unknown name leaves `order` as it was and fails the read. Names are matched exactly, so
  // "Random" is refused.
  if (named) order = *named;
  return named.has_value();
}

// The object form: "pet_order", "startup_pet" and "hide_in_fullscreen", other members
// skipped, no key twice.
bool read_settings_object(JsonReader& reader, Settings& settings) {
  std::set<std::string, std::less<>> seen_keys;
  reader.skip_white_space();
  // An empty object leaves the defaults. Past this point a key is required after the brace and
  // after each comma, so a trailing comma is refused.
  if (reader.take('}')) return true;
  do {
    reader.skip_white_space();
    std::string key;
    if (!reader.read_string(key)) return false;
    reader.skip_white_space();
    if (!reader.take(':')) return false;
    reader.skip_white_space();
    bool read = false;
    if (key == "pet_order") {
      read = read_pet_order(reader, settings.pet_order);
    } else if (key == "startup_pet") {
      read = reader.read_boolean(settings.startup_pet);
    } else if (key == "hide_in_fullscreen") {
      read = reader.read_boolean(settings.hide_in_fullscreen);
    } else {
      read = reader.skip_value();
    }
    // A repeated key is noticed after its second value has been stored, but the failure makes
    // parse_settings discard the whole result. Skipped keys count too, so two members both named
    // "x" fail.
    if (!read || !seen_keys.insert(std::move(key)).second) return false;
    reader.skip_white_space();
  } while (reader.take(','));
  return reader.take('}');
}

// The array form: at most the first two values, in field order (files from before the
// third field).
bool read_settings_array(JsonReader& reader, Settings& settings) {
  reader.skip_white_space();
  if (reader.take(']')) return true;
  reader.skip_white_space();
  if (!read_pet_order(reader, settings.pet_order)) return false;
  reader.skip_white_space();
  // ["random"] sets the order and leaves startup_pet at its default; ["random", false] sets both.
  // A third value fails at the closing bracket.
  if (reader.take(',')) {
    reader.skip_white_space();
    if (!reader.read_boolean(settings.startup_pet)) return false;
    reader.skip_white_space();
  }
  return reader.take(']');
}

}  // namespace

std::filesystem::path settings_path() {
  const std::filesystem::path file_name = path_from_utf8(SETTINGS_FILE_NAME);
  const std::filesystem::path folder_name = path_from_utf8(SETTINGS_FOLDER_NAME);
  if (auto app_data = environment_text("APPDATA"); app_data && !app_data->empty()) {
    return path_from_utf8(*app_data) / folder_name / file_name;
  }
#ifndef _WIN32
  if (auto config = user_config_folder()) return *config / folder_name / file_name;
#endif
  // The file name carries the program's own name, since here the file has no folder to itself.
  const std::filesystem::path beside = path_from_utf8(SETTINGS_FILE_BESIDE_EXECUTABLE);
  if (auto executable = executable_path(); executable && executable->has_parent_path()) {
    return executable->parent_path() / beside;
  }
  return beside;
}

std::optional<Settings> parse_settings(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  JsonReader reader(text, 0);
  Settings settings;
  reader.skip_white_space();
  // take consumes the opening bracket, so both readers begin just after it.
  const bool read = reader.take('{')   ? read_settings_object(reader, settings)
                    : reader.take('[') ? read_settings_array(reader, settings)
                                       : false;
  if (!read) return std::nullopt;
  reader.skip_white_space();
  // Further text after the value makes the file unusable, as in "{} {}".
  if (!reader.at_end()) return std::nullopt;
  return settings;
}

std::string settings_text(const Settings& settings) {
  // No escaping is needed below, because the inserted values are fixed words.
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  std::string text = "{\n  \"pet_order\": \"";
  text += pet_order_name(settings.pet_order);
  text += "\",\n  \"startup_pet\": ";
  text += flag(settings.startup_pet);
  text += ",\n  \"hide_in_fullscreen\": ";
  text += flag(settings.hide_in_fullscreen);
  text += "\n}";
  return text;
}

Settings load_settings_from(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text) return Settings{};
  return parse_settings(*text).value_or(Settings{});
}

Settings load_settings() { return load_settings_from(settings_path()); }

bool save_settings_to(const std::filesystem::path& path, const Settings& settings) {
  if (path.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made fails the write below
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  // The whole text is written anew, so members that the reader skipped are gone after the next
  // save.
  return replace_file(path, settings_text(settings));
}

void save_settings(const Settings& settings) { save_settings_to(settings_path(), settings); }

}  // namespace zindle
