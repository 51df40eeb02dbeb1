// The user's remembered choices and the small JSON file that keeps them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

// How new pets get their figures: in turn, or at random.
enum class PetOrder { CYCLE, RANDOM };

struct Settings {
  PetOrder pet_order = PetOrder::CYCLE;
  bool startup_pet = true;         // open a first pet when the program starts
  bool hide_in_fullscreen = true;  // pets step aside while a fullscreen window has their monitor

  bool operator==(const Settings&) const = default;
};

constexpr std::string_view SETTINGS_FOLDER_NAME = "zindle";
constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
constexpr std::string_view SETTINGS_FILE_BESIDE_EXECUTABLE = "zindle-settings.json";

// Where the settings live, decided anew at every call: "APPDATA" when set and not empty;
// on Linux then $XDG_CONFIG_HOME (when absolute) or ~/.config; then beside the
// executable; then the current folder.
std::filesystem::path settings_path();

// The strict reader: the settings a file's text holds, or nothing when any part of it is
// unusable (so a bad file never yields one field from the file and one by default).
std::optional<Settings> parse_settings(std::string_view text);

// The file's exact text: one line per field between the braces, two-space indentation,
// no final line break.
std::string settings_text(const Settings& settings);

// The settings in the file at `path`, or the defaults when it is missing or unusable.
Settings load_settings_from(const std::filesystem::path& path);
Settings load_settings();

// Writes every field to `path`, creating its folder first; false when that failed, and
// then the old file is unchanged.
bool save_settings_to(const std::filesystem::path& path, const Settings& settings);
// The same at settings_path(); a failure is not reported, the choices then hold for this run.
void save_settings(const Settings& settings);

}  // namespace zindle
