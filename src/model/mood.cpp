/*
 * Keeps the name and bubble text of each mood in one table indexed by the enum's value, which all
 * the lookups here read.
 */
#include "model/mood.h"

namespace zindle {
namespace {

struct MoodText {
  std::string_view name;
  std::optional<std::string_view> bubble;
};

// In the order of the enum.
constexpr std::array<MoodText, ALL_MOODS.size()> MOOD_TEXTS = {{
    {"idle", std::nullopt},
    {"working", "努力干活！"},
    {"question", "嗯？"},
    {"error", "呜呜…出错了"},
    {"happy", "太棒了！"},
    {"done", "任务完成！"},
    {"sneaky", "暗中使劲…"},
}};

// No range check: the value must be a real enumerator, and a mood added to the enum needs its row
// at the same place.
const MoodText& text_of(Mood mood) { return MOOD_TEXTS[static_cast<std::size_t>(mood)]; }

}  // namespace

std::string_view mood_name(Mood mood) { return text_of(mood).name; }

// A linear search with exact comparison, so "working" matches but "Working" gives nothing.
std::optional<Mood> mood_from_name(std::string_view name) {
  for (Mood mood : ALL_MOODS) {
    if (text_of(mood).name == name) return mood;
  }
  return std::nullopt;
}

bool is_attention_mood(Mood mood) { return mood == Mood::Question || mood == Mood::Done || mood == Mood::Error; }

std::optional<std::string_view> bubble_text(Mood mood) { return text_of(mood).bubble; }

}  // namespace zindle
