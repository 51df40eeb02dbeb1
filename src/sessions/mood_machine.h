// The mood machine: how hook notifications and the clock change a pet's mood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/hook_event.h"
#include "pets/pet_window.h"

namespace zindle {

constexpr std::string_view MOOD_IDLE = "idle";
constexpr std::string_view MOOD_WORKING = "working";
constexpr std::string_view MOOD_QUESTION = "question";
constexpr std::string_view MOOD_ERROR = "error";
constexpr std::string_view MOOD_HAPPY = "happy";
constexpr std::string_view MOOD_DONE = "done";
constexpr std::string_view MOOD_SNEAKY = "sneaky";

constexpr std::size_t PROMPT_TITLE_LENGTH = 12;
// "happy" turns to "working" once more than this has passed.
constexpr double HAPPY_SECONDS = 6.0;
// How often a "sneaky" pet looks at its transcript again.
constexpr double SNEAKY_CHECK_SECONDS = 5.0;

bool is_valid_mood(std::string_view mood);

// "question", "done" and "error": the pet follows the pointer and a double-click pins it.
bool is_attention_mood(std::string_view mood);

// The bubble's text for the mood; nothing for "idle" (no bubble) and for unknown moods.
std::optional<std::string_view> bubble_text(std::string_view mood);

// The only way a mood changes. Unknown moods, "question" giving way to anything but an
// ending or a failure, and the mood the pet already has change nothing; a real change
// stamps mood_since and clears stay_put.
void set_mood(PetWindow& pet, std::string_view mood, Clock::time_point now);

// One hook notification for the pet's session.
void apply_event(PetWindow& pet, const HookEvent& event, Clock::time_point now);

// The changes the clock makes: "happy" back to "working", and "sneaky" looking at its
// transcript every few seconds. Run on every housekeeping pass.
void tick_mood(PetWindow& pet, Clock::time_point now);

// The first prompt's short title: white space trimmed at both ends, line feeds as spaces,
// the first 12 characters; nothing when no text remains.
std::optional<std::string> prompt_title_of(std::string_view prompt);

}  // namespace zindle
