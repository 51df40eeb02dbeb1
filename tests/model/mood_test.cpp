/*
 * Checks the mood table through three parallel arrays, of names, bubble texts and attention flags,
 * each written in the order of ALL_MOODS, so a reordered or added mood must be matched in all of
 * them.
 */
#include "model/mood.h"

#include <gtest/gtest.h>

#include <string>

namespace zindle {
namespace {

TEST(Mood, NamesRoundTripAndOnlyExactNamesParse) {
  const char* const names[] = {"idle", "working", "question", "error", "happy", "done", "sneaky"};
  for (std::size_t i = 0; i < ALL_MOODS.size(); ++i) {
    EXPECT_EQ(mood_name(ALL_MOODS[i]), names[i]);
    EXPECT_EQ(mood_from_name(names[i]), ALL_MOODS[i]) << names[i];
  }
  for (const char* text : {"sleepy", "Idle", "idle ", ""}) EXPECT_EQ(mood_from_name(text), std::nullopt) << text;
  // The explicit length keeps the zero byte and the x after it; a parser that stopped at the zero
  // would accept this as "idle".
  EXPECT_EQ(mood_from_name(std::string("idle\0x", 6)), std::nullopt);
}

TEST(Mood, BubblesAndAttention) {
  const std::optional<std::string_view> bubbles[] = {std::nullopt, "努力干活！", "嗯？",     "呜呜…出错了",
                                                     "太棒了！",   "任务完成！", "暗中使劲…"};
  const bool attention[] = {false, false, true, true, false, true, false};
  for (std::size_t i = 0; i < ALL_MOODS.size(); ++i) {
    EXPECT_EQ(bubble_text(ALL_MOODS[i]), bubbles[i]) << mood_name(ALL_MOODS[i]);
    EXPECT_EQ(is_attention_mood(ALL_MOODS[i]), attention[i]) << mood_name(ALL_MOODS[i]);
  }
}

}  // namespace
}  // namespace zindle
