/*
 * Drives a pet's mood with hand-made hook events and clock readings and checks where it ends up.
 * apply_event takes the events, set_mood holds the rule for which changes are accepted, and
 * tick_mood does what depends on time, such as ending "happy" or looking at a transcript again.
 * The PetWindow carries the state from call to call, so the order of calls within a test matters.
 * Times are passed in as arguments, so no test sleeps. The later fixtures add real transcript
 * files, because a Stop asks the background task count whether work is still going on.
 */
#include "sessions/mood_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "sessions/background_tasks.h"
#include "support/scoped_files.h"

namespace zindle {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An hour past the clock's zero point, so a time stamped in a test cannot equal a time left at its
// default value.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

HookEvent event(std::string name, std::string tool = "") {
  HookEvent e;
  e.hook_event_name = std::move(name);
  e.session_id = "s";
  e.tool_name = std::move(tool);
  return e;
}

// Message and title are optional because a missing text and an empty one are different inputs; the
// table below also needs a notification with neither.
HookEvent notification(std::optional<std::string> message, std::optional<std::string> title) {
  HookEvent e = event("Notification");
  e.message = std::move(message);
  e.title = std::move(title);
  return e;
}

// Sets the mood directly and not through set_mood, so a test can start from any mood without the
// rule having a say.
PetWindow pet_in(Mood mood) {
  PetWindow pet;
  pet.mood = mood;
  pet.mood_since = T0;
  return pet;
}

TEST(MoodMachine, EventsAndTheSetMoodRule) {
  struct Case {
    Mood from;
    HookEvent event;
    Mood to;
  };
  // A notification is an error if message or title speaks of a limit or overload, in any letter
  // case; otherwise it is a question. The two texts are searched together: "hit the rate" and
  // "limit again" match only once joined as "rate limit". The hyphen in "rate-limit" matches none
  // of the patterns. Tool names are compared exactly, so askuserquestion counts as an ordinary
  // tool.
  const std::vector<Case> cases = {
      {Mood::Idle, event("UserPromptSubmit"), Mood::Working},
      {Mood::Idle, event("PreToolUse", "Bash"), Mood::Working},
      {Mood::Idle, event("PreToolUse", "AskUserQuestion"), Mood::Question},
      {Mood::Done, event("PreToolUse", "ExitPlanMode"), Mood::Question},
      {Mood::Idle, event("PreToolUse", "askuserquestion"), Mood::Working},
      {Mood::Working, event("PermissionRequest"), Mood::Question},
      {Mood::Happy, notification("Claude needs your permission", "Claude Code"), Mood::Question},
      {Mood::Idle, notification(std::nullopt, std::nullopt), Mood::Question},
      {Mood::Working, notification("API Error: Rate Limit reached", std::nullopt), Mood::Error},
      {Mood::Working, notification("Claude Code", "HTTP 429"), Mood::Error},
      {Mood::Working, notification("hit the rate", "limit again"), Mood::Error},
      {Mood::Working, notification("Server OVERLOADED", std::nullopt), Mood::Error},
      {Mood::Working, notification("rate_limit_error", std::nullopt), Mood::Error},
      {Mood::Working, notification("Too Many Requests", std::nullopt), Mood::Error},
      {Mood::Working, notification("please try again later", std::nullopt), Mood::Error},
      {Mood::Working, notification("服务过载", std::nullopt), Mood::Error},
      {Mood::Working, notification(std::nullopt, "已被限流"), Mood::Error},
      {Mood::Working, notification("rate-limit", std::nullopt), Mood::Question},
      {Mood::Working, event("PostToolUse"), Mood::Happy},
      {Mood::Working, event("PostToolUseFailure"), Mood::Error},
      {Mood::Working, event("Stop"), Mood::Done},
      {Mood::Working, event("StopFailure"), Mood::Error},
      {Mood::Sneaky, event("UserPromptSubmit"), Mood::Working},
      // "question" gives way only to an ending or a failure.
      {Mood::Question, event("PreToolUse", "Bash"), Mood::Question},
      {Mood::Question, event("UserPromptSubmit"), Mood::Question},
      {Mood::Question, event("PostToolUse"), Mood::Happy},
      {Mood::Question, event("PostToolUseFailure"), Mood::Error},
      {Mood::Question, event("Stop"), Mood::Done},
      {Mood::Question, event("StopFailure"), Mood::Error},
      {Mood::Question, notification("429", std::nullopt), Mood::Error},
      // Unknown names, compared exactly, only make sure the pet exists.
      {Mood::Error, event("SessionStart"), Mood::Error},
      {Mood::Working, event("SubagentStop"), Mood::Working},
      {Mood::Working, event("stop"), Mood::Working},
      {Mood::Idle, event(""), Mood::Idle},
  };
  for (const Case& c : cases) {
    // Each case gets a new pet, since a mood left over from the row before would change what the
    // rule allows.
    PetWindow pet = pet_in(c.from);
    apply_event(pet, c.event, T0 + seconds(1));
    EXPECT_EQ(pet.mood, c.to) << mood_name(c.from) << " + " << c.event.hook_event_name << " " << c.event.tool_name
                              << " " << c.event.message.value_or("") << " / " << c.event.title.value_or("");
  }
}

TEST(MoodMachine, OnlyARealChangeStampsTheTimeAndClearsStayPut) {
  PetWindow pet = pet_in(Mood::Done);
  pet.stay_put = true;
  // Setting the mood it already has is no change: the stamp stays at T0 although the call comes
  // three seconds later, and stay_put survives.
  set_mood(pet, Mood::Done, T0 + seconds(3));
  EXPECT_EQ(pet.mood, Mood::Done);
  EXPECT_EQ(pet.mood_since, T0);
  EXPECT_TRUE(pet.stay_put);

  set_mood(pet, Mood::Working, T0 + seconds(4));
  EXPECT_EQ(pet.mood, Mood::Working);
  EXPECT_EQ(pet.mood_since, T0 + seconds(4));
  EXPECT_FALSE(pet.stay_put);

  pet = pet_in(Mood::Question);
  pet.stay_put = true;
  // The call goes straight to set_mood, which shows that the refusal is made there and holds for
  // callers other than apply_event too.
  set_mood(pet, Mood::Working, T0 + seconds(5));
  EXPECT_EQ(pet.mood_since, T0) << "a refused change stamps nothing";
  EXPECT_TRUE(pet.stay_put);
}

TEST(MoodMachine, HappyTurnsToWorkingSixSecondsAfterTheFirstPostToolUse) {
  PetWindow pet = pet_in(Mood::Working);
  apply_event(pet, event("PostToolUse"), T0);
  apply_event(pet, event("PostToolUse"), T0 + seconds(4));
  EXPECT_EQ(pet.mood_since, T0) << "the second PostToolUse does not restart the 6 s";
  // The limit is exclusive: at exactly 6000 ms the pet is still happy, and at 6001 ms it turns to
  // working. The new mood is stamped with the time of that tick, not with the moment the six
  // seconds ran out.
  tick_mood(pet, T0 + seconds(6));
  EXPECT_EQ(pet.mood, Mood::Happy) << "only more than 6 s ends it";
  tick_mood(pet, T0 + milliseconds(6001));
  EXPECT_EQ(pet.mood, Mood::Working);
  EXPECT_EQ(pet.mood_since, T0 + milliseconds(6001));

  pet = pet_in(Mood::Idle);
  apply_event(pet, event("PermissionRequest"), T0);
  // The question refuses this event, so PostToolUse then makes the pet happy straight from the
  // question at 2 s. The tick at 9 s comes 7 s after that, which is over the limit.
  apply_event(pet, event("PreToolUse", "Bash"), T0 + seconds(1));
  EXPECT_EQ(pet.mood, Mood::Question);
  apply_event(pet, event("PostToolUse"), T0 + seconds(2));
  tick_mood(pet, T0 + seconds(9));
  EXPECT_EQ(pet.mood, Mood::Working);
}

TEST(MoodMachine, ThePromptTitleComesFromTheFirstPromptWithText) {
  PetWindow pet = pet_in(Mood::Idle);
  HookEvent prompt = event("UserPromptSubmit");
  // A prompt that is blank after trimming leaves the title empty, so a later prompt can still set
  // it. The three bytes at the end are one character, which a trim that knows only ASCII would
  // keep.
  prompt.prompt = " \n\t \xE3\x80\x80";  // white space only, an ideographic space too
  apply_event(pet, prompt, T0);
  EXPECT_EQ(pet.prompt_title, "");
  prompt.prompt = "  fix the\nlogin page please  ";
  apply_event(pet, prompt, T0);
  // Trimmed first, then the line feed becomes a space, then cut after 12 characters: "fix the "
  // has eight and "logi" four. The title stays as it is when another prompt arrives.
  EXPECT_EQ(pet.prompt_title, "fix the logi");
  prompt.prompt = "another prompt";
  apply_event(pet, prompt, T0);
  EXPECT_EQ(pet.prompt_title, "fix the logi");

  // The cut counts characters and not bytes: the 12 kept here take 36 bytes, and cutting at 12
  // bytes would leave four.
  EXPECT_EQ(prompt_title_of("修复登录页面的邮箱校验问题并启动"), "修复登录页面的邮箱校验问");
  EXPECT_EQ(prompt_title_of("a\r\nb"), "a\r b") << "only line feeds become spaces";
  EXPECT_EQ(prompt_title_of(""), std::nullopt);
}

class SneakyTest : public ::testing::Test {
 protected:
  // Takes JSON and not a string, because the path arrives in the event's extra fields, where it
  // can have any type.
  HookEvent stop_with(nlohmann::json transcript_path) {
    HookEvent stop = event("Stop");
    stop.extra["transcript_path"] = std::move(transcript_path);
    return stop;
  }
  // Copies the fixture to the same file name each time. A second call thus changes the transcript
  // behind a path the pet already holds, as a growing session would.
  std::string transcript(const std::string& fixture) {
    const auto path = folder_.path() / "session.jsonl";
    testing::write_file(path, testing::read_file(std::string(ZINDLE_TEST_DATA) + "/transcripts/" + fixture));
    return *utf8_from_path(path);
  }

  testing::TemporaryFolder folder_;
};

TEST_F(SneakyTest, StopWithARunningTaskIsSneakyUntilTheTranscriptShowsItFinished) {
  PetWindow pet = pet_in(Mood::Working);
  const std::string path = transcript("background_running.jsonl");
  apply_event(pet, stop_with(path), T0);
  EXPECT_EQ(pet.mood, Mood::Sneaky);
  EXPECT_EQ(pet.transcript_path, path);
  // The stop itself counts as the first look, so the five seconds to the next one run from here.
  EXPECT_EQ(pet.sneaky_checked_at, T0);

  tick_mood(pet, T0 + seconds(5));
  EXPECT_EQ(pet.mood, Mood::Sneaky) << "still running at the first check";
  EXPECT_EQ(pet.sneaky_checked_at, T0 + seconds(5));

  // The returned path is not needed: it is the one the pet remembers, and only the contents have
  // changed.
  transcript("background_stopped.jsonl");
  // Last looked at 5 s, so 9999 ms is 4999 ms later and one short of the interval. The tick at 10
  // s reaches it, finds the task finished and forgets the path.
  tick_mood(pet, T0 + milliseconds(9999));
  EXPECT_EQ(pet.mood, Mood::Sneaky) << "looked at only every 5 s";
  tick_mood(pet, T0 + seconds(10));
  EXPECT_EQ(pet.mood, Mood::Done);
  EXPECT_EQ(pet.transcript_path, std::nullopt);
}

TEST_F(SneakyTest, AnUnusableTranscriptPathGivesDone) {
  // Null, a number and an array are no paths; then come a missing file, a folder and a readable
  // transcript whose task has finished. None shows a running task, so each stop ends in done and
  // leaves no path to look at again.
  std::vector<nlohmann::json> paths = {nullptr,
                                       7,
                                       nlohmann::json::array({"a"}),
                                       (folder_.path() / "missing").string(),
                                       folder_.utf8(),
                                       transcript("background_stopped.jsonl")};
#ifndef _WIN32
  // With no writer a plain open for reading would wait for ever, and the event handling with it.
  const std::string fifo = (folder_.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
#endif
  for (const nlohmann::json& path : paths) {
    PetWindow pet = pet_in(Mood::Working);
    apply_event(pet, stop_with(path), T0);
    EXPECT_EQ(pet.mood, Mood::Done) << path.dump();
    EXPECT_EQ(pet.transcript_path, std::nullopt);
  }
}

// A transcript several slices long whose only task starts at its very end: the count is
// worked through on the passes that follow the event, a slice each, and the mood follows
// once it is known; the recheck goes the same way.
class HugeTranscriptTest : public SneakyTest {
 protected:
  void SetUp() override {
    const std::string filler = "{\"type\":\"assistant\",\"text\":\"" + std::string(1000, 'w') + "\"}\n";
    std::string text;
    while (text.size() < 3 * TASK_COUNT_SLICE) text += filler;
    // The sole start line comes after more than three slices of filler, so no earlier slice can
    // settle the answer.
    text += R"({"content":"running in background","toolUseResult":{"backgroundTaskId":"late1"}})";
    text += "\n";
    testing::write_file(path_, text);
  }

  // Housekeeping passes 16 ms apart from `from` on, until the mood is no longer `mood`.
  int passes_while(PetWindow& pet, Mood mood, Clock::time_point from) {
    int passes = 0;
    while (pet.mood == mood && passes < 1000) tick_mood(pet, from + milliseconds(16 * ++passes));
    return passes;
  }

  // Built from folder_, which belongs to the base class and therefore exists before this member is
  // set up.
  const std::filesystem::path path_ = folder_.path() / "huge.jsonl";
};

TEST_F(HugeTranscriptTest, IsCountedASliceAtATime) {
  // Starts from a question so that a waiting stop can be told from an applied one: the mood stays
  // question until the count is known.
  PetWindow pet = pet_in(Mood::Question);
  apply_event(pet, stop_with(*utf8_from_path(path_)), T0);
  EXPECT_EQ(pet.mood, Mood::Question) << "the count is not known after one slice";
  EXPECT_GE(passes_while(pet, Mood::Question, T0), 2);
  EXPECT_EQ(pet.mood, Mood::Sneaky);

  // Added to the end, so the file stays as long as before and the recheck also needs several
  // passes. The finishing line is the last thing it reads.
  testing::write_file(path_, "<status>completed</status> late1\n", true);
  // Counted from the stamp the pet carries and not from T0, since sneaky began some passes after
  // the event.
  const Clock::time_point recheck = pet.sneaky_checked_at + seconds(5);
  tick_mood(pet, recheck);
  EXPECT_EQ(pet.mood, Mood::Sneaky) << "still counting";
  EXPECT_GE(passes_while(pet, Mood::Sneaky, recheck), 2);
  EXPECT_EQ(pet.mood, Mood::Done);
}

TEST_F(HugeTranscriptTest, EventsMeanwhileAreAppliedAsAfterTheStop) {
  PetWindow pet = pet_in(Mood::Question);
  apply_event(pet, stop_with(*utf8_from_path(path_)), T0);
  apply_event(pet, event("SessionStart"), T0 + milliseconds(1));
  EXPECT_EQ(pet.mood, Mood::Question) << "an event without a mood leaves the count going";
  // On its own a question refuses this event, as the table above shows. It gets through here
  // because the waiting stop is treated as already applied.
  apply_event(pet, event("PreToolUse", "Bash"), T0 + milliseconds(2));
  EXPECT_EQ(pet.mood, Mood::Working) << "the stop has ended the question, as if its count had been known at once";
  // The mood is meant to stay, so this runs through all 1000 passes. A count that was still going
  // would finish within them and turn the pet sneaky.
  passes_while(pet, Mood::Working, T0);
  EXPECT_EQ(pet.mood, Mood::Working) << "the count was dropped";
}

}  // namespace
}  // namespace zindle
