// The mood machine: how hook notifications and the clock change a pet's mood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/hook_event.h"
#include "model/mood.h"
#include "pets/pet_window.h"

namespace zindle {

constexpr std::size_t PROMPT_TITLE_LENGTH = 12;
// "happy" turns to "working" once more than this has passed.
constexpr double HAPPY_SECONDS = 6.0;
// How often a "sneaky" pet looks at its transcript again.
constexpr double SNEAKY_CHECK_SECONDS = 5.0;

// The only way a mood changes. "question" giving way to anything but an ending or a
// failure, and the mood the pet already has change nothing; a real change stamps
// mood_since and clears stay_put.
void set_mood(PetWindow& pet, Mood mood, Clock::time_point now);

// One hook notification for the pet's session.
void apply_event(PetWindow& pet, const HookEvent& event, Clock::time_point now);

// The changes the clock makes: "happy" back to "working", and "sneaky" looking at its
// transcript every few seconds. Run on every housekeeping pass.
void tick_mood(PetWindow& pet, Clock::time_point now);

// The first prompt's short title: white space trimmed at both ends, line feeds as spaces,
// the first 12 characters; nothing when no text remains.
std::optional<std::string> prompt_title_of(std::string_view prompt);

}  // namespace zindle
