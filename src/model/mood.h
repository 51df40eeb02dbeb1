// A pet's mood, its name on the wire and in /state, and its bubble text.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zindle {

// Named like the platform's enums, in mixed case: ERROR is a macro of the Windows headers.
enum class Mood { Idle, Working, Question, Error, Happy, Done, Sneaky };

constexpr std::array<Mood, 7> ALL_MOODS = {Mood::Idle,  Mood::Working, Mood::Question, Mood::Error,
                                           Mood::Happy, Mood::Done,    Mood::Sneaky};

// "idle", "working", ...: the names /state reports.
std::string_view mood_name(Mood mood);

// The mood of that exact name; nothing for any other text.
std::optional<Mood> mood_from_name(std::string_view name);

// "question", "done" and "error": the pet follows the pointer and a double-click pins it.
bool is_attention_mood(Mood mood);

// The bubble's text for the mood; nothing for "idle" (no bubble).
std::optional<std::string_view> bubble_text(Mood mood);

}  // namespace zindle
