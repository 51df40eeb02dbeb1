/*
 * Feeds transcripts to count_running_tasks and checks how many background tasks it finds still
 * running. A task starts on a line that has both a start phrase and a quoted id, and is finished
 * by a line that has a finishing pattern and contains that id, wherever that line stands. The
 * fixture writes each transcript to a real file, because the counter takes a path and reads the
 * file in pieces. Fixed cases pin down the rules, unusual spellings and unreadable input, and
 * random transcripts are compared with a reference that sees the whole text at once.
 */
#include "sessions/background_tasks.h"

#include "base/utf8.h"
#include "support/background_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zindle {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named after the test and a random number so that runs side
// by side do not meet, and removes it with everything in it afterwards.
class BackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zindle_background_" + std::to_string(std::random_device{}()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Replaces the file of that name and returns its path, so with the default name each call
  // discards the transcript before it. Binary mode keeps CR and LF exactly as the case spells
  // them. The temporary stream closes within its statement, so the file is complete on return.
  std::string write(const std::string& bytes, const std::string& name = "transcript.jsonl") {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path folder_;
};

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// One line that starts the task abc123: it has both the phrase and the marker. It ends without a
// line feed, so each case chooses what follows.
const std::string STARTED =
    R"({"content":"Command running in background with ID: abc123","toolUseResult":{"backgroundTaskId":"abc123"}})";

TEST_F(BackgroundTest, CountsByTheStartAndFinishRules) {
  struct Case {
    const char* proves;
    std::string transcript;
    std::uint64_t running;
  };
  // Ids are one to 32 lower-case letters or digits: of the four in the invalid-id case only the 32
  // letters b count. Finishing looks for the id anywhere in the line, so xxabc123yy finishes
  // abc123. Lines are compared after backslashes are dropped and, except for the ids, letters are
  // lower-cased. The cases with 5000 finishing lines go past what the counter remembers and still
  // expect exact results, 0 when the last line finishes the task and 1 when nothing does.
  const std::vector<Case> cases = {
      {"a started task without a finishing line runs", STARTED + "\n", 1},
      {"the stop phrase finishes it", STARTED + "\n" + R"({"message":"Successfully stopped task: abc123"})" + "\n", 0},
      {"the quoted status key finishes it, in any case", STARTED + "\n" + R"({"Status":"COMPLETED","id":"abc123"})", 0},
      {"a space after the colon is no status pattern", STARTED + "\n" + R"({"status": "completed","id":"abc123"})", 1},
      {"the status tags finish it", STARTED + "\n" + "<task>abc123</task><status>killed</status>", 0},
      {"a status word outside the patterns finishes nothing", STARTED + "\n" + "abc123 completed", 1},
      {"a finishing line before the start still finishes", "<status>failed</status> abc123\n" + STARTED, 0},
      {"a short id inside other text counts as finished", STARTED + "\n" + "<status>error</status> xxabc123yy", 0},
      {"ids are case-sensitive when finishing", STARTED + "\n" + "<status>error</status> ABC123", 1},
      {"the marker alone starts nothing", R"({"backgroundTaskId":"abc123"})", 0},
      {"two markers on one line start two tasks",
       R"(moved to the background "backgroundTaskId":"one1" and "backgroundTaskId":"two2")", 2},
      {"capital letters, hyphens and 33 characters are no ids",
       R"(running in background "backgroundTaskId":"Abc" "backgroundTaskId":"a-b" "backgroundTaskId":")" +
           std::string(33, 'a') + R"(" "backgroundTaskId":")" + std::string(32, 'b') + "\"",
       1},
      {"a marker without closing quote ends the line", R"(running in background "backgroundTaskId":"abc)", 0},
      {"escaped JSON matches once the backslashes are gone",
       R"({"content":"{\"status\":\"completed\"}","x":"Output is being written to","y":"\"backgroundTaskId\":\"t1\""})",
       0},
      {"escaped start line", R"({"c":"Output is being written to \"backgroundTaskId\":\"t1\""})", 1},
      {"CRLF endings and a last line without a line feed",
       STARTED + "\r\n" + "x\r\n" +
           "running in background \"backgroundTaskId\":\"zz9\"\r\n<status>stopped</status> zz9",
       1},
      {"KELVIN SIGN lower-cases to k", STARTED + "\n" + "successfully stopped tas\xE2\x84\xAA abc123", 0},
      {"empty file", "", 0},
      {"more finishing lines than are remembered",
       repeated("<status>completed</status> other\n", 5000) + STARTED + "\n" + "<status>failed</status> abc123", 0},
      {"more finishing lines than are remembered, the task still running",
       repeated("<status>completed</status> other\n", 5000) + STARTED, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_running_tasks(write(c.transcript)), c.running) << c.proves;
  }
}

TEST_F(BackgroundTest, UnreadableTranscriptsGiveZero) {
  EXPECT_EQ(count_running_tasks((folder_ / "missing.jsonl").string()), 0u);
  EXPECT_EQ(count_running_tasks(folder_.string()), 0u) << "a directory";
  EXPECT_EQ(count_running_tasks(""), 0u);
  // The first line alone would count 1. A single invalid byte later on voids the whole count, as
  // does a file that ends after two bytes of a three-byte character.
  EXPECT_EQ(count_running_tasks(write(STARTED + "\n\xFF\n")), 0u) << "not UTF-8";
  EXPECT_EQ(count_running_tasks(write(STARTED + "\n\xE4\xB8")), 0u) << "cut inside a character";
  const std::string valid = write(STARTED);
  // Proves the file counts 1 under its plain path. Otherwise the 0 on the next line could come
  // from the file and not from the NUL in the path.
  ASSERT_EQ(count_running_tasks(valid), 1u);
  EXPECT_EQ(count_running_tasks(valid + std::string(1, '\0') + "ignored"), 0u) << "a NUL never shortens the path";
#ifndef _WIN32
  // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
  // does here, so a counter that opened it plainly would hang the test.
  const std::string fifo = (folder_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(count_running_tasks(fifo), 0u) << "a FIFO without writer neither blocks nor counts";
#endif
}

// Backslashes and KELVIN SIGN vanish or change in folding wherever they stand, also inside
// the rare letters that let most lines be skipped unread; each spelling is tried at every
// alignment and at the end of the text.
TEST_F(BackgroundTest, SpellingsThatOnlyMatchOnceFolded) {
  const std::vector<std::string> start_spellings = {
      "running in bac\xE2\x84\xAAground", "running in back\\ground",       "running in backg\\round",
      "running in back\\\\ground",        "moved to the BACK\\GROUND",     "out\\put is being written to",
      "outp\\ut is being written to",     "outpu\\\\t is being written to"};
  const std::vector<std::string> finish_spellings = {"succes\\sfully stopped task",  "success\\fully stopped task",
                                                     "successf\\ully stopped task",  "succ\\\\essfully stopped task",
                                                     "{\"sta\\tus\":\"completed\"}", "{\"stat\\us\":\"failed\"}",
                                                     "<statu\\s>killed</status>",    "<stat\\\\us>timeout</status>"};
  for (const std::string& spelling : start_spellings) {
    std::string transcript;
    // The padding moves the spelling through offsets 0 to 33 of its line, and each line has an id
    // of its own, so one missed line lowers the count.
    for (int pad = 0; pad < 34; ++pad) {
      transcript += std::string(pad, 'x') + spelling + " \"backgroundTaskId\":\"t" + std::to_string(pad) + "\"\n";
    }
    // Here the marker comes first so that the spelling is the very end of the file, with no line
    // feed after it. With the 34 padded lines that makes 35 tasks.
    transcript += "\"backgroundTaskId\":\"last\" " + spelling;
    EXPECT_EQ(count_running_tasks(write(transcript)), 35u) << spelling;
  }
  for (const std::string& spelling : finish_spellings) {
    std::string transcript;
    for (int pad = 0; pad < 34; ++pad) {
      transcript += "running in background \"backgroundTaskId\":\"t" + std::to_string(pad) + "\"\n";
      transcript += std::string(pad, 'x') + spelling + " t" + std::to_string(pad) + "\n";
    }
    EXPECT_EQ(count_running_tasks(write(transcript)), 0u) << spelling;
    // One task and one finishing line, so nothing else can finish t1. The id touches the spelling
    // and closes the file, which leaves just two bytes after the pattern.
    for (int pad = 0; pad < 16; ++pad) {
      const std::string at_the_end =
          "running in background \"backgroundTaskId\":\"t1\"\n" + std::string(pad, 'x') + spelling + "t1";
      EXPECT_EQ(count_running_tasks(write(at_the_end)), 0u) << spelling << " at the end, " << pad;
    }
  }
}

TEST(StripBackslashes, RemovesOnlyBackslashes) {
  // In the raw string \n is a backslash and the letter n, so the n stays. The multi-byte case
  // shows that bytes from 0x80 up pass through untouched.
  EXPECT_EQ(strip_backslashes(R"(a\"b\\c\nd\)"), R"(a"bcnd)");
  EXPECT_EQ(strip_backslashes(""), "");
  EXPECT_EQ(strip_backslashes("\xE4\xB8\xAD\\"), "\xE4\xB8\xAD");
}

// Random transcripts made of the pieces the rules react to, with backslashes, case changes,
// CRLF, multi-byte characters and lines far longer than the read buffer.
std::string random_transcript(std::mt19937_64& rng) {
  const std::vector<std::string> starts = {"running in background", "Output Is Being Written To",
                                           "moved to the BACKGROUND"};
  // The last two are traps: Zq has a capital letter and is no id, and the final marker opens a
  // value without giving one, so whatever piece comes next becomes its text.
  const std::vector<std::string> markers = {"\"backgroundTaskId\":\"a1\"", "\"backgroundTaskId\":\"b2\"",
                                            "\"backgroundTaskId\":\"c3\"", "\"backgroundTaskId\":\"Zq\"",
                                            "\"backgroundTaskId\":\""};
  const std::vector<std::string> finishes = {"successfully stopped task", "SUCCESSFULLY STOPPED TAS\xE2\x84\xAA",
                                             "\"status\":\"completed\"",  "\"STATUS\":\"Killed\"",
                                             "\"status\": \"failed\"",    "<status>timeout</status>",
                                             "<STATUS>error</status>",    "<status>stopped</status>"};
  // Bare ids let finishing lines hit or miss a task. The last two are a dotted capital I, whose
  // full lower case is longer than itself, and a capital sigma, whose lower case can depend on its
  // place in the word.
  const std::vector<std::string> others = {
      "a1",       "b2",      "c3", "\"", "\\\"", "\r", " ", "{\"type\":\"user\"}", "\xE4\xB8\xAD\xE6\x96\x87",
      "\xC4\xB0", "\xCE\xA3"};
  // Markers and other pieces are listed twice and so are drawn twice as often: two chances in six
  // each, against one for starts and one for finishes.
  const std::vector<const std::vector<std::string>*> groups = {&starts,   &markers, &markers,
                                                               &finishes, &others,  &others};
  auto any_of = [&](const std::vector<std::string>& list) { return list[rng() % list.size()]; };
  std::string text;
  const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
  for (int l = 0; l < lines; ++l) {
    const int count = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int p = 0; p < count; ++p) {
      std::string piece = any_of(*groups[rng() % groups.size()]);
      const bool ascii = std::all_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) == 0; });
      // The position runs from 1 to size - 1, so the backslash lands inside the piece and has to
      // be folded away for a match. Pieces with multi-byte characters are left alone, since a
      // backslash between their bytes would make the text invalid UTF-8.
      if (ascii && piece.size() > 2 && rng() % 5 == 0) piece.insert(1 + rng() % (piece.size() - 1), "\\");
      text += piece;
      if (rng() % 9 == 0) text += std::string(rng() % 300, 'y');
    }
    if (rng() % 4 == 0) text += '\r';
    if (l + 1 < lines || rng() % 2 == 0) text += '\n';
  }
  // About one text in twenty gets a byte that is invalid in UTF-8, anywhere from the front to the
  // end. The + 1 allows the end and avoids a division by zero for an empty text.
  if (rng() % 20 == 0) text.insert(rng() % (text.size() + 1), "\xFF");
  return text;
}

TEST_F(BackgroundTest, StreamingMatchesTheWholeFileRules) {
  // The seed is fixed, so a failing round comes up again on the next run with the same library.
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_transcript(rng);
    const std::string path = write(text);
    const std::uint64_t expected = count_running_tasks_reference(text);
    // The small buffers cut phrases, ids and characters at many places, and 23 shifts the cuts
    // away from powers of two. The last one, 1 MiB, takes any of these texts in one read. The
    // result must not depend on the size.
    for (std::size_t buffer : {16, 23, 64, 1 << 20}) {
      ASSERT_EQ(count_running_tasks(path, buffer), expected) << "buffer " << buffer << ", transcript:\n" << text;
    }
  }
}

}  // namespace
}  // namespace zindle
