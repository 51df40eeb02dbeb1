/*
 * Tests how session titles are read out of JSONL transcripts, from single lines up to repeated
 * passes over a folder tree. The first tests feed bytes to last_ai_title and scan_title_lines and
 * compare the chunked scan with a read of the whole text. Later ones write real files below a
 * temporary home, run passes and check both the published TitleMap and the counters in
 * TitlePassStats, which show how much work a pass did. The last fixture runs a TitleFollower
 * beside a plain TitleScanner over the same tree and expects equal titles. The global allocation
 * operators are replaced here to measure peak memory.
 */
#include "sessions/titles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/file_io.h"
#include "sessions/title_lines.h"
#include "support/scoped_files.h"
#include "support/title_reference.h"

// Every allocation of this program passes here, so a test can see the most memory that was
// in use at once.
namespace {
// Sum of the sizes asked for and not yet freed, without the headers. Atomic because any thread of
// the program may allocate.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
// Room in front of each block for its size. It is a full max_align_t wide, and not just a size_t,
// so that the address handed out keeps the alignment malloc gave. Where that alignment is 16, a
// header of 8 bytes would break it.
constexpr std::size_t HEADER = alignof(std::max_align_t);
}  // namespace

// Stores the size at the start of the block and returns the address behind the header. With a
// header of 16, a request for 100 bytes takes 116 from malloc, counts 100 and returns the block's
// address plus 16.
void* operator new(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + HEADER));
  // The plain form of operator new must throw on failure, since callers do not test its result for
  // null.
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  // The atomic addition returns the new total, so this thread compares exactly the level it
  // produced.
  const std::size_t live = live_bytes += size;
  // Raises the peak to at least this level. When another thread changes peak_bytes first, the
  // failed exchange loads the newer value into peak and the condition is tested again, so a higher
  // peak is not overwritten by a lower one.
  for (std::size_t peak = peak_bytes; live > peak && !peak_bytes.compare_exchange_weak(peak, live);) {
  }
  return block + HEADER;
}
// The array and sized forms all forward to the two operators that know about the header. A form
// left to the standard library could pass free an address inside a block.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
  // Deleting null is allowed and must stop here, before stepping back over a header that does not
  // exist.
  if (!pointer) return;
  char* block = static_cast<char*>(pointer) - HEADER;
  live_bytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
// The size argument is not needed, because the header already holds it.
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace zindle {
namespace {

// The most memory in use at once while `work` ran, beyond what was in use before.
template <typename Work>
std::size_t peak_allocation_of(Work&& work) {
  const std::size_t before = live_bytes;
  // Starts the peak at the present level, since it otherwise only rises and an earlier high would
  // be reported. If work allocates 300 bytes, frees them and allocates 200, the result is 300.
  // Allocations by other threads in the meantime count too.
  peak_bytes = before;
  work();
  return peak_bytes - before;
}

using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::write_file;

// Inserts the title without escaping, so a caller can pass JSON escapes, raw bytes or broken UTF-8
// as they should stand in the file. The line feed makes it a complete line.
std::string title_line(std::string_view title) {
  return "{\"type\":\"ai-title\",\"sessionId\":\"s\",\"aiTitle\":\"" + std::string(title) + "\"}\n";
}

// A complete transcript line without a title marker, used as filler around title lines.
std::string user_line(std::string_view text) {
  return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + std::string(text) + "\"}}\n";
}

TEST(LastAiTitle, TableOfByteRuns) {
  // Some literals are split after a hex escape because B is itself a hex digit and would be read
  // as part of the escape. NUL bytes are added through std::string(1, '\0'), since a string built
  // from a bare literal ends at the first NUL.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> title;
  } cases[] = {
      {"two titles: the later wins", title_line("First") + user_line("x") + title_line("Second"), "Second"},
      {"a blank title keeps the earlier one", title_line("Kept") + title_line(" \\t "), "Kept"},
      {"only a blank title", title_line("   "), std::nullopt},
      {"space after the colon is no marker", "{\"type\": \"ai-title\",\"aiTitle\":\"Spaced\"}\n", std::nullopt},
      {"CRLF line ends", "{\"type\":\"ai-title\",\"aiTitle\":\"One\"}\r\n" + user_line("y"), "One"},
      {"last line without a line feed", user_line("x") + "{\"type\":\"ai-title\",\"aiTitle\":\"Tail\"}", "Tail"},
      {"invalid UTF-8 in the title becomes U+FFFD",
       title_line("A\xE2\x82"
                  "B\xFF"),
       "A\xEF\xBF\xBD"
       "B\xEF\xBF\xBD"},
      {"invalid UTF-8 outside strings breaks the line", title_line("Good") + "\xFF" + title_line("Bad"), "Good"},
      {"surrounding Unicode space is trimmed", title_line("\xE3\x80\x80 Hello\xC2\xA0"), "Hello"},
      {"aiTitle that is not a string", "{\"type\":\"ai-title\",\"aiTitle\":7}\n", std::nullopt},
      {"the marker may sit anywhere in the line", "{\"aiTitle\":\"Nested\",\"x\":{\"type\":\"ai-title\"}}\n", "Nested"},
      {"a title without the marker", "{\"type\":\"summary\",\"aiTitle\":\"No\"}\n", std::nullopt},
      {"a line that is not one object", "[{\"type\":\"ai-title\",\"aiTitle\":\"No\"}]\n", std::nullopt},
      {"trailing characters after the object", "{\"type\":\"ai-title\",\"aiTitle\":\"No\"} x\n", std::nullopt},
      {"a broken later line keeps the earlier title", title_line("Kept") + "{\"type\":\"ai-title\",\"aiTitle\":\"Cut",
       "Kept"},
      {"a byte order mark is not JSON", "\xEF\xBB\xBF" + title_line("No"), std::nullopt},
      {"escapes are decoded", title_line("Tab\\tand \\u4f60"), "Tab\tand \xE4\xBD\xA0"},
      {"a NUL after the object is a trailing character",
       "{\"type\":\"ai-title\",\"aiTitle\":\"No\"}" + std::string(1, '\0') + "garbage\n", std::nullopt},
      {"a raw NUL inside the title", "{\"type\":\"ai-title\",\"aiTitle\":\"N" + std::string(1, '\0') + "o\"}\n",
       std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_ai_title(c.bytes), c.title) << c.name;
    // Line by line, the reader gives what the plain rule gives.
    for (std::size_t from = 0; from <= c.bytes.size();) {
      // With no further line feed, find returns npos and min turns that into the end of the text,
      // so the last line is compared as well. The loop uses <= so that the empty text after a
      // final feed is also tried: for "ab\n" the lines are "ab" and "", after which from is 4 and
      // the loop ends.
      const std::size_t feed = std::min(c.bytes.find('\n', from), c.bytes.size());
      const std::string_view line = std::string_view(c.bytes).substr(from, feed - from);
      EXPECT_EQ(title_of_line(line), title_of_line_reference(line)) << c.name;
      from = feed + 1;
    }
  }
}

TEST(LastAiTitle, ReadsTheFixtureTranscript) {
  const auto bytes =
      read_whole_file(std::filesystem::path(ZINDLE_TEST_DATA) / "transcripts" / "background_running.jsonl");
  // Stops the test when the fixture cannot be read, before the result is dereferenced.
  ASSERT_TRUE(bytes);
  EXPECT_EQ(last_ai_title(*bytes), "修复登录页面的邮箱校验问题并启动开发服务器");
}

// Every way the chunk borders can cut the lines must give what a whole read of the
// complete lines gives: markers split by a border, title lines longer than the buffer
// (their marker at the start, in the middle or at the end), long lines without one, and
// scans that stop inside a line and are taken up again later.
TEST(ScanTitleLines, AgreesWithAWholeReadForEveryBufferSize) {
  const std::string pad(300, 'p');
  const std::string content =
      user_line("a") + title_line("Short") + "{\"type\":\"ai-title\",\"aiTitle\":\"Head\",\"pad\":\"" + pad + "\"}\n" +
      user_line(pad) + title_line("Between") + "{\"pad\":\"" + pad +
      "\",\"aiTitle\":\"Tail\",\"type\":\"ai-title\"}\n" + user_line(pad + pad) + "{\"pad\":\"" + pad +
      "\",\"type\":\"ai-title\",\"x\":\"" + pad + "\",\"aiTitle\":\"Middle\"}\n" + title_line("Last") +
      "{\"type\":\"ai-title\",\"aiTitle\":\"Unfinished";
  // Fills the whole span or reports failure, never a part of it. A scan that asks for bytes past
  // the end of the content therefore fails instead of seeing leftovers in its buffer.
  const ReadAt read_at = [&content](std::uint64_t offset, std::span<char> into) {
    if (offset + into.size() > content.size()) return false;
    content.copy(into.data(), into.size(), static_cast<std::size_t>(offset));
    return true;
  };
  // Every line end is the end of some read, so every line's title is the last one once.
  std::vector<std::size_t> ends;
  for (std::size_t feed = content.find('\n'); feed != std::string::npos; feed = content.find('\n', feed + 1)) {
    ends.push_back(feed + 1);
  }
  // The end of the content lies inside the unfinished line, so this one read stops in the middle
  // of a line.
  ends.push_back(content.size());
  // The three starts are the beginning, the line titled Tail and the line titled Last. Each is the
  // first byte of a line, as TitleScanState::at is given a place where no line is half read.
  for (std::size_t from : {std::size_t{0}, content.find("{\"pad\""), content.find(title_line("Last"))}) {
    // The longest lines are 655 bytes with their line feed, so the sizes run from buffers that
    // hold a fraction of a line to buffers that hold any line whole.
    for (std::size_t size = MIN_SCAN_BUFFER; size <= 700; ++size) {
      std::vector<char> buffer(size);
      for (std::size_t to : ends) {
        if (to <= from) continue;
        // End of the last complete line before to. For an end just after a line feed this equals
        // to; for the end of the content it is the end of the line titled Last. When no feed is
        // found, npos + 1 wraps to 0.
        const std::size_t complete = content.rfind('\n', to - 1) + 1;
        // An unfinished line must give no title, so the expected value comes from complete lines
        // alone. The comparison also keeps the subtraction from wrapping when no line after from
        // is complete.
        const auto expected =
            complete > from ? last_ai_title(std::string_view(content).substr(from, complete - from)) : std::nullopt;
        const TitleScanState start = TitleScanState::at(from);
        const auto scan = scan_title_lines(read_at, start, to, buffer);
        ASSERT_TRUE(scan);
        ASSERT_EQ(scan->state.complete_end, std::max(complete, from))
            << "buffer " << size << ", " << from << " to " << to;
        ASSERT_EQ(scan->title, expected) << "buffer " << size << ", " << from << " to " << to;
        // Stops once halfway and once one byte before the end. Where to follows a line feed, the
        // second split leaves out just that feed, so the line becomes complete in the second scan.
        for (std::size_t split : {(from + to) / 2, to - 1}) {
          if (split <= from) continue;
          const auto first = scan_title_lines(read_at, start, split, buffer);
          ASSERT_TRUE(first);
          // Continues from the returned state, which must carry what is known of the line cut by
          // the split.
          const auto second = scan_title_lines(read_at, first->state, to, buffer);
          ASSERT_TRUE(second);
          ASSERT_EQ(second->state.complete_end, scan->state.complete_end) << "split at " << split;
          // No title from the second scan means that its stretch added none, so the first scan's
          // title still holds.
          ASSERT_EQ(second->title ? second->title : first->title, expected)
              << "buffer " << size << ", " << from << " to " << to << ", split at " << split;
        }
      }
    }
  }
  std::vector<char> buffer(MIN_SCAN_BUFFER);
  EXPECT_FALSE(scan_title_lines(read_at, TitleScanState{}, content.size() + 1, buffer)) << "the source ends early";
}

// A title line far longer than the read buffer is held at most once, whole, while its
// title is looked for; also when it must be repaired (a byte that is not UTF-8).
TEST(ScanTitleLines, AHugeTitleLineIsHeldOnce) {
  // The padding is 16 MiB, and the byte 0xFF at its end forces the repair of the whole line.
  const std::string content = user_line("x") + "{\"type\":\"ai-title\",\"aiTitle\":\"Huge\",\"pad\":\"" +
                              std::string(16 << 20, 'p') + "\xFF\"}\n";
  const ReadAt read_at = [&content](std::uint64_t offset, std::span<char> into) {
    if (offset + into.size() > content.size()) return false;
    content.copy(into.data(), into.size(), static_cast<std::size_t>(offset));
    return true;
  };
  // Allocated before the measurement starts, so the read buffer does not count towards the peak.
  std::vector<char> buffer(TITLE_READ_CHUNK);
  std::optional<TitleScan> scan;
  const std::size_t peak =
      peak_allocation_of([&] { scan = scan_title_lines(read_at, TitleScanState{}, content.size(), buffer); });
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->title, "Huge");
  // One copy of the line needs about 16 MiB and the limit is a quarter above that, about 20 MiB. A
  // second full copy, about 32 MiB in all, would fail the check.
  EXPECT_LT(peak, content.size() + content.size() / 4);
}

TEST(HomeFolder, UserProfileThenHomeThenCurrentFolder) {
  // The first row sets both variables, which shows that USERPROFILE wins over HOME; an absent
  // value stands for a variable that is not set.
  const struct {
    std::optional<std::string> user_profile, home;
    std::filesystem::path projects;
  } cases[] = {
      {"/profile", "/home/u", std::filesystem::path("/profile") / ".claude" / "projects"},
      {std::nullopt, "/home/u", std::filesystem::path("/home/u") / ".claude" / "projects"},
      {std::nullopt, std::nullopt, std::filesystem::path(".") / ".claude" / "projects"},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("USERPROFILE", c.user_profile);
    environment.set("HOME", c.home);
    EXPECT_EQ(projects_folder(), c.projects);
  }
}

TEST(FindTranscript, SearchesTheWholeTreeForTheExactName) {
  TemporaryFolder folder;
  write_file(folder.path() / "a" / "b" / "c" / "deep.jsonl", "");
  write_file(folder.path() / "a" / "upper.JSONL", "");
  // Writes a folder named inside.jsonl that holds a file of the same name, so the search must tell
  // files from folders and still go into the folder.
  write_file(folder.path() / "d" / "inside.jsonl" / "inside.jsonl", "");
  EXPECT_EQ(find_transcript(folder.path(), "deep"), folder.path() / "a" / "b" / "c" / "deep.jsonl");
  EXPECT_EQ(find_transcript(folder.path(), "upper"), std::nullopt);
  EXPECT_EQ(find_transcript(folder.path(), "inside"), folder.path() / "d" / "inside.jsonl" / "inside.jsonl")
      << "a folder named like a transcript is searched, not taken";
  EXPECT_EQ(find_transcript(folder.path(), "absent"), std::nullopt);
  // A root that does not exist counts as nothing found and must not end in an exception.
  EXPECT_EQ(find_transcript(folder.path() / "no-such-folder", "deep"), std::nullopt);
}

// A fake home with a projects folder, and a scanner publishing into its own TitleMap.
class TitlePass : public ::testing::Test {
 protected:
  void SetUp() override {
    // USERPROFILE takes precedence over HOME, so a value left from the machine running the tests
    // would lead the passes away from the temporary home.
    environment_.set("USERPROFILE", std::nullopt);
    environment_.set("HOME", home_.utf8());
  }

  std::filesystem::path projects() const { return home_.path() / ".claude" / "projects"; }
  // Works out the projects folder anew for each pass, so a change to the environment within a test
  // takes effect on the next call.
  TitlePassStats pass() { return scanner_.run_pass(projects_folder()); }

  // Takes the map's mutex itself and returns a copy, so the result stays usable after the lock is
  // released.
  std::optional<std::string> title(const std::string& session_id) const {
    std::lock_guard lock(titles_->mutex);
    const auto found = titles_->titles.find(session_id);
    if (found == titles_->titles.end()) return std::nullopt;
    return found->second;
  }

  ScopedEnvironment environment_;
  TemporaryFolder home_;
  std::shared_ptr<TitleMap> titles_ = std::make_shared<TitleMap>();
  // Members are initialised in the order of their declaration, so titles_ has to stand above this
  // one.
  TitleScanner scanner_{titles_};
};

TEST_F(TitlePass, ReadsANewTranscriptOnceThenOnlyWhatItGains) {
  const auto path = projects() / "-home-dev-shop" / "s1.jsonl";
  const std::string first = user_line("hello") + title_line("First title");
  write_file(path, first);

  auto stats = pass();
  EXPECT_EQ(title("s1"), "First title");
  EXPECT_EQ(stats.files_read, 1u);
  EXPECT_EQ(stats.bytes_read, first.size());

  stats = pass();
  EXPECT_EQ(stats.files_read, 0u) << "an unchanged transcript costs no read";

  const std::string more = user_line("more") + title_line("Second title");
  // The last argument appends instead of replacing. Reading goes on at the old end of the file, so
  // bytes_read equals the size of the addition.
  write_file(path, more, true);
  stats = pass();
  EXPECT_EQ(title("s1"), "Second title");
  EXPECT_EQ(stats.bytes_read, more.size());

  write_file(path, title_line("  "), true);
  pass();
  EXPECT_EQ(title("s1"), "Second title") << "a blank title changes nothing";
}

TEST_F(TitlePass, AHalfWrittenTitleLineIsReadWholeOnceComplete) {
  const auto path = projects() / "p" / "s1.jsonl";
  const std::string line = title_line("Finished later");
  // The first 20 bytes reach just past the marker and hold none of the title, so the pass sees a
  // marker in a line it cannot use yet.
  write_file(path, user_line("x") + line.substr(0, 20));
  pass();
  EXPECT_EQ(title("s1"), std::nullopt);
  EXPECT_EQ(pass().files_read, 0u) << "the unfinished tail is not read again until the file grows";

  // The rest is not valid JSON by itself. The title can be found only if the scan goes back to
  // where the line began.
  write_file(path, line.substr(20), true);
  pass();
  EXPECT_EQ(title("s1"), "Finished later");
}

// Claude Code may write a long line in parts: each pass reads only what was added, and
// the line, which holds the marker, once more whole when its line feed arrives.
TEST_F(TitlePass, AGrowingUnfinishedLineIsReadOnlyWhereItGrew) {
  const auto path = projects() / "p" / "s1.jsonl";
  const std::string head = "{\"type\":\"ai-title\",\"aiTitle\":\"Grown\",\"pad\":\"" + std::string(1 << 20, 'p');
  write_file(path, user_line("x") + head);
  pass();
  // The line already holds 1 MiB, so a pass that read it again from its start would count far more
  // than these 10,000 bytes.
  const std::string more(10'000, 'q');
  write_file(path, more, true);
  EXPECT_EQ(pass().bytes_read, more.size());
  EXPECT_EQ(title("s1"), std::nullopt);

  write_file(path, "\"}\n", true);
  const auto stats = pass();
  EXPECT_EQ(title("s1"), "Grown");
  // The addition is 3 bytes: a quote, a brace and the line feed. The second read covers the 1 MiB
  // head, the 10,000 bytes and the same quote and brace, hence the 2.
  EXPECT_EQ(stats.bytes_read, 3 + (head.size() + more.size() + 2))
      << "the new bytes, then the line without its line feed";
}

TEST_F(TitlePass, AShortenedTranscriptIsExaminedAgainFromItsStart) {
  const auto path = projects() / "p" / "s1.jsonl";
  write_file(path, title_line("Old") + user_line(std::string(200, 'x')));
  pass();
  EXPECT_EQ(title("s1"), "Old");

  const std::string replaced = title_line("New");
  // The new file is shorter than the part already read. Going on from the old position would find
  // nothing, so the pass starts over and reads all of it.
  write_file(path, replaced);
  const auto stats = pass();
  EXPECT_EQ(title("s1"), "New");
  EXPECT_EQ(stats.bytes_read, replaced.size());
}

TEST_F(TitlePass, DiscoversOnlyJsonlFilesOneFolderDown) {
  write_file(projects() / "p" / "found.jsonl", title_line("Found"));
  write_file(projects() / "p" / "capital.JSONL", title_line("Capital"));
  // Too high in the tree, just as the file in deeper is too low; discovery takes files exactly one
  // folder below projects.
  write_file(projects() / "top.jsonl", title_line("Top"));
  write_file(projects() / "p" / "deeper" / "deep.jsonl", title_line("Deep"));
  write_file(projects() / "p" / ".jsonl", title_line("No name"));
#ifndef _WIN32
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a pass that
  // opened it would hang.
  ASSERT_EQ(mkfifo((projects() / "p" / "fifo.jsonl").c_str(), 0600), 0);
#endif
  const auto stats = pass();  // a FIFO must not block the pass
  EXPECT_EQ(title("found"), "Found");
  // Taken after the call to title(), which locks the same mutex itself.
  std::lock_guard lock(titles_->mutex);
  EXPECT_EQ(titles_->titles.size(), 1u);
  EXPECT_EQ(stats.files_read, 1u);
}

TEST_F(TitlePass, NoHomeMeansTheCurrentFolder) {
  environment_.set("HOME", std::nullopt);
  // The current folder belongs to the whole process, so it is put back before the check; later
  // tests would otherwise run inside this temporary home.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(home_.path());
  write_file(home_.path() / ".claude" / "projects" / "p" / "here.jsonl", title_line("Here"));
  pass();
  std::filesystem::current_path(previous);
  EXPECT_EQ(title("here"), "Here");
}

TEST_F(TitlePass, TheSameSessionInTwoFoldersIsReadOnce) {
  write_file(projects() / "a" / "twin.jsonl", title_line("A"));
  write_file(projects() / "b" / "twin.jsonl", title_line("B"));
  EXPECT_EQ(pass().files_read, 1u);
  // The order in which a directory lists its entries is not specified, so either twin may be the
  // one that is read.
  EXPECT_TRUE(title("twin") == "A" || title("twin") == "B");
}

TEST_F(TitlePass, LostTranscriptsCostOneTreeWalkPerPassAndAreFoundWhereTheyMoved) {
  for (const char* id : {"m1", "m2", "m3"}) write_file(projects() / "p" / (std::string(id) + ".jsonl"), user_line("x"));
  pass();
  // The first pass discovers the three sessions, the second records their paths with a single walk
  // for all of them, and the third needs no walk.
  EXPECT_EQ(pass().tree_walks, 1u) << "discovered sessions have no recorded path yet";
  EXPECT_EQ(pass().tree_walks, 0u);

  for (const char* id : {"m1", "m2", "m3"}) std::filesystem::remove(projects() / "p" / (std::string(id) + ".jsonl"));
  // Three transcripts are missing, but one walk looks for all of them together.
  EXPECT_EQ(pass().tree_walks, 1u);
  EXPECT_EQ(pass().tree_walks, 1u) << "missing transcripts are searched for again in every pass";

  // Two folders down is too deep for discovery, so the tree search has to find it. The file begins
  // with the same line that was read before the removal, which puts the title behind the old
  // reading position; a title at the very start would be skipped.
  write_file(projects() / "q" / "archive" / "m2.jsonl", user_line("x") + title_line("Moved"));
  pass();
  EXPECT_EQ(title("m2"), "Moved") << "found by the whole-tree search, read from where reading stopped";
  EXPECT_EQ(pass().tree_walks, 1u) << "m1 and m3 are still missing";
}

// The passes of the titles thread against plain passes over the same tree: after every
// change both publish the same titles, and a watched pass examines only what changed.
class WatchedTitlePass : public ::testing::Test {
 protected:
  using Titles = std::map<std::string, std::string>;

  std::filesystem::path projects() const { return home_.path() / "projects"; }

  // Copies the map under its lock into a sorted std::map, so that two snapshots can be compared
  // directly.
  static Titles titles_of(TitleMap& map) {
    std::lock_guard lock(map.mutex);
    return Titles(map.titles.begin(), map.titles.end());
  }

  // Moves a simulated clock forward and hands it to the pass. Periods such as
  // TITLE_FULL_PASS_PERIOD can thus elapse without the test waiting for them.
  TitlePassStats watched_pass(std::chrono::steady_clock::duration later = std::chrono::seconds(1)) {
    now_ += later;
    return follower_.run_pass(projects(), now_);
  }

  // A plain pass, then watched passes until they agree with it: at once on Linux, where
  // notifications are queued before the change returns; a moment later on Windows.
  void expect_same_titles(const char* after) {
    plain_.run_pass(projects());
    const Titles expected = titles_of(*plain_titles_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Steps of 10 ms keep simulated time nearly still while retrying, so that the periodic plain
      // pass, which the next check rules out, does not fall due.
      const TitlePassStats stats = watched_pass(std::chrono::milliseconds(10));
      EXPECT_FALSE(stats.plain) << after;
      if (titles_of(*watched_titles_) == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Compares once more after the loop, so that running out of attempts, after about two seconds
    // of sleeping, shows up as a failure.
    EXPECT_EQ(titles_of(*watched_titles_), expected) << after;
  }

  TemporaryFolder home_;
  // A folder out of the watched tree, where files can be prepared before being moved in.
  TemporaryFolder outside_;
  std::shared_ptr<TitleMap> watched_titles_ = std::make_shared<TitleMap>();
  // Kept apart from the watched map, so that a title missed by the follower cannot be supplied by
  // the plain scanner.
  std::shared_ptr<TitleMap> plain_titles_ = std::make_shared<TitleMap>();
  TitleFollower follower_{watched_titles_};
  TitleScanner plain_{plain_titles_};
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

TEST_F(WatchedTitlePass, PublishesWhatPlainPassesPublishAfterEveryKindOfChange) {
  namespace fs = std::filesystem;
  // One such line is 355 bytes. When s3 reappears elsewhere, three of them make the file longer
  // than the 111 bytes already read, so it does not count as cut short and its title lies behind
  // the old reading position.
  const std::string pad = user_line(std::string(300, 'x'));
  write_file(projects() / "a" / "s1.jsonl", title_line("One"));
  write_file(projects() / "a" / "s2.jsonl", user_line("x"));
  write_file(projects() / "b" / "s3.jsonl", title_line("Three"));
  ASSERT_TRUE(watched_pass().plain) << "the first pass looks everywhere";
  plain_.run_pass(projects());
  watched_pass();  // records the paths of the sessions just discovered
  plain_.run_pass(projects());

  // The steps build on one another and have to run in this order: the rest of a title line needs
  // its first half, and the title in the renamed folder needs the rename.
  const struct {
    const char* change;
    std::function<void()> make;
  } steps[] = {
      {"a title appended", [&] { write_file(projects() / "a" / "s1.jsonl", title_line("Two"), true); }},
      {"a new transcript in a known folder", [&] { write_file(projects() / "a" / "s4.jsonl", title_line("Four")); }},
      {"a new project folder", [&] { write_file(projects() / "c" / "s5.jsonl", title_line("Five")); }},
      {"a transcript cut shorter", [&] { write_file(projects() / "a" / "s1.jsonl", title_line("Cut")); }},
      {"half a title line",
       [&] { write_file(projects() / "b" / "s3.jsonl", title_line("Finished").substr(0, 25), true); }},
      {"its rest", [&] { write_file(projects() / "b" / "s3.jsonl", title_line("Finished").substr(25), true); }},
      {"a transcript removed", [&] { fs::remove(projects() / "b" / "s3.jsonl"); }},
      {"found again two folders down",
       [&] { write_file(projects() / "c" / "old" / "s3.jsonl", pad + pad + pad + title_line("Moved")); }},
      {"a project folder renamed", [&] { fs::rename(projects() / "a", projects() / "a2"); }},
      {"a title in the renamed folder",
       [&] { write_file(projects() / "a2" / "s2.jsonl", title_line("Renamed"), true); }},
      {"a folder with a transcript moved in",
       [&] {
         // The transcript is complete before its folder enters the tree, so the follower has to
         // look inside the arriving folder to learn of it.
         write_file(outside_.path() / "d" / "s6.jsonl", title_line("Moved in"));
         fs::rename(outside_.path() / "d", projects() / "d");
       }},
      {"a folder named like a transcript", [&] { fs::create_directories(projects() / "d" / "s7.jsonl"); }},
      {"a transcript of a session seen before in a new folder",
       [&] { write_file(projects() / "e" / "s1.jsonl", title_line("Twin")); }},
  };
  for (const auto& step : steps) {
    step.make();
    expect_same_titles(step.change);
  }
  // s1 keeps "Cut" although e/s1.jsonl says "Twin", because a session is read from one transcript.
  // s7 is absent because it is a folder.
  EXPECT_EQ(
      titles_of(*watched_titles_),
      (Titles{{"s1", "Cut"}, {"s2", "Renamed"}, {"s3", "Moved"}, {"s4", "Four"}, {"s5", "Five"}, {"s6", "Moved in"}}));

  const TitlePassStats idle = watched_pass();
  EXPECT_FALSE(idle.plain);
  EXPECT_EQ(idle.files_checked + idle.files_read + idle.tree_walks, 0u) << "with nothing changed, nothing is examined";
  EXPECT_TRUE(watched_pass(TITLE_FULL_PASS_PERIOD).plain) << "now and then a plain pass looks everywhere";
}

TEST_F(WatchedTitlePass, PlainPassesUntilTheProjectsFolderCanBeWatched) {
  // The projects folder does not exist yet, so there is nothing to watch and this pass must cope
  // with its absence.
  EXPECT_TRUE(watched_pass().plain);
  write_file(projects() / "a" / "s1.jsonl", title_line("Early"));
  // The folder exists by now, but the simulated clock has moved one second and the next attempt to
  // watch is not due.
  EXPECT_TRUE(watched_pass().plain);
  EXPECT_EQ(titles_of(*watched_titles_), (Titles{{"s1", "Early"}})) << "found by the plain pass within a second";
  EXPECT_TRUE(watched_pass(TITLE_WATCH_RETRY_PERIOD).plain) << "watching starts, with a plain pass";
  EXPECT_FALSE(watched_pass().plain);

  std::filesystem::remove_all(projects());
  // The condition itself runs a pass. The loop ends once a pass is plain, which shows that the
  // removal was noticed, or after about two seconds.
  for (int attempt = 0; attempt < 100 && !watched_pass().plain; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_file(projects() / "b" / "s2.jsonl", title_line("Later"));
  watched_pass();
  // s1 stays published although its file is gone, since losing a transcript does not withdraw its
  // title.
  EXPECT_EQ(titles_of(*watched_titles_), (Titles{{"s1", "Early"}, {"s2", "Later"}}))
      << "a removed projects folder ends the watch and plain passes take over";
}

#ifndef _WIN32
TEST_F(WatchedTitlePass, EventsTheSystemDroppedMeanAPlainPass) {
  // Reads the limit in force on this machine, so that the number of files written below is sure to
  // exceed it.
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  std::size_t queued = 0;
  ASSERT_TRUE(limit >> queued);
  write_file(projects() / "a" / "s1.jsonl", title_line("One"));
  // The first pass starts the watch; without it no notifications would be queued for the files
  // that follow.
  watched_pass();
  // More new entries in a watched folder than the system keeps notifications for.
  for (std::size_t i = 0; i <= queued; ++i) write_file(projects() / "a" / ("f" + std::to_string(i)), "");
  // Written when the queue is already full, so its own notification is lost and only a pass that
  // looks everywhere can find the new title.
  write_file(projects() / "a" / "s1.jsonl", title_line("Two"), true);
  EXPECT_TRUE(watched_pass().plain);
  EXPECT_EQ(titles_of(*watched_titles_), (Titles{{"s1", "Two"}}));
  // Two folders below projects is too deep for discovery, so s2 must not appear in the titles
  // checked at the end.
  write_file(projects() / "a" / "many" / "s2.jsonl", title_line("Deep"));
  write_file(projects() / "a" / "s1.jsonl", title_line("Three"), true);
  EXPECT_FALSE(watched_pass().plain) << "watching again";
  EXPECT_EQ(titles_of(*watched_titles_), (Titles{{"s1", "Three"}}));
}
#endif

}  // namespace
}  // namespace zindle
