#include "sessions/mood_machine.h"

#include <algorithm>
#include <array>

#include "base/case_fold.h"
#include "base/utf8.h"
#include "sessions/background_tasks.h"

namespace zindle {
namespace {

constexpr std::string_view QUESTION_TOOLS[] = {"AskUserQuestion", "ExitPlanMode"};
constexpr std::string_view RATE_LIMIT_WORDS[] = {
    "overload", "429", "rate limit", "rate_limit", "too many request", "try again later", "过载", "限流"};
// What may replace "question": it is not given up for "working".
constexpr Mood LEAVES_QUESTION[] = {Mood::Happy, Mood::Error, Mood::Done, Mood::Sneaky, Mood::Idle};

template <typename T, std::size_t N>
bool is_one_of(const T& value, const T (&list)[N]) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool mentions_rate_limit(const HookEvent& event) {
  const std::string text = fold_case(event.message.value_or("") + " " + event.title.value_or(""));
  return std::any_of(std::begin(RATE_LIMIT_WORDS), std::end(RATE_LIMIT_WORDS),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

// The mood the event asks for; nothing for names the machine does not know.
std::optional<Mood> mood_for(const HookEvent& event) {
  const std::string& name = event.hook_event_name;
  if (name == "UserPromptSubmit") return Mood::Working;
  if (name == "PreToolUse")
    return is_one_of(std::string_view(event.tool_name), QUESTION_TOOLS) ? Mood::Question : Mood::Working;
  if (name == "PermissionRequest") return Mood::Question;
  if (name == "Notification") return mentions_rate_limit(event) ? Mood::Error : Mood::Question;
  if (name == "PostToolUse") return Mood::Happy;
  if (name == "PostToolUseFailure") return Mood::Error;
  if (name == "Stop") return Mood::Done;
  if (name == "StopFailure") return Mood::Error;
  return std::nullopt;
}

}  // namespace

void set_mood(PetWindow& pet, Mood mood, Clock::time_point now) {
  if (pet.mood == Mood::Question && !is_one_of(mood, LEAVES_QUESTION)) return;
  if (pet.mood == mood) return;
  pet.mood = mood;
  pet.mood_since = now;
  pet.stay_put = false;
}

std::optional<std::string> prompt_title_of(std::string_view prompt) {
  if (!is_valid_utf8(prompt)) return std::nullopt;
  std::string title(trim_unicode_space(prompt));
  std::replace(title.begin(), title.end(), '\n', ' ');
  if (title.empty()) return std::nullopt;
  return utf8_prefix(title, PROMPT_TITLE_LENGTH);
}

namespace {

// Works the pet's task count on by a slice; once it is known, "sneaky" while a task runs,
// "done" otherwise.
void continue_task_count(PetWindow& pet, Clock::time_point now) {
  const auto running = pet.task_count->advance(TASK_COUNT_SLICE);
  if (!running) return;
  pet.task_count.reset();
  pet.sneaky_checked_at = now;
  if (*running > 0) {
    pet.transcript_path = std::move(pet.counted_transcript);
    set_mood(pet, Mood::Sneaky, now);
  } else {
    pet.transcript_path.reset();
    set_mood(pet, Mood::Done, now);
  }
}

void start_task_count(PetWindow& pet, std::string transcript_path, Clock::time_point now) {
  pet.task_count = std::make_shared<TaskCount>(transcript_path);
  pet.counted_transcript = std::move(transcript_path);
  continue_task_count(pet, now);
}

}  // namespace

void apply_event(PetWindow& pet, const HookEvent& event, Clock::time_point now) {
  if (event.hook_event_name == "UserPromptSubmit" && pet.prompt_title.empty() && event.prompt) {
    if (auto title = prompt_title_of(*event.prompt)) pet.prompt_title = std::move(*title);
  }
  const auto next = mood_for(event);
  if (!next) return;
  const auto path = event.extra_text("transcript_path");
  if (*next == Mood::Done && path) {
    // The turn is over, but a background task it started may still be running; until
    // the count is known the pet keeps its mood.
    return start_task_count(pet, *path, now);
  }
  if (pet.task_count) {
    // The count of an earlier stop ends here; whatever it would have found, the stop
    // ended the turn first.
    pet.task_count.reset();
    set_mood(pet, Mood::Done, now);
  }
  set_mood(pet, *next, now);
}

void tick_mood(PetWindow& pet, Clock::time_point now) {
  if (pet.mood == Mood::Happy && seconds_between(pet.mood_since, now) > HAPPY_SECONDS) {
    set_mood(pet, Mood::Working, now);
  }
  if (pet.task_count) return continue_task_count(pet, now);
  if (pet.mood == Mood::Sneaky && pet.transcript_path &&
      seconds_between(pet.sneaky_checked_at, now) >= SNEAKY_CHECK_SECONDS) {
    start_task_count(pet, *pet.transcript_path, now);
  }
}

}  // namespace zindle
