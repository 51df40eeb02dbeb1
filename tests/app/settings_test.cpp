/*
 * Follows the settings record from text to file and back, and checks where the file is looked for.
 * Parsing either yields a complete record or refuses the text, and loading turns a refusal, a
 * missing file or something that is no regular file into the defaults. Saving must either replace
 * the file with the exact new text or report failure and leave the old bytes, in both cases
 * without an extra file beside it. The tests that need POSIX provoke failed saves through folder
 * permissions and the file-size limit, and must undo both, since later steps and tests depend on
 * them.
 */
#include "app/settings.h"
#include "support/settings_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "base/paths.h"
#include "support/scoped_files.h"

namespace zindle {
namespace {

using testing::read_file;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::write_file;

// Fields left out of an initializer take their defaults, which are the cycle order, a startup pet
// and hiding in fullscreen. RANDOM_FALSE therefore still hides, and is saved with
// "hide_in_fullscreen": true.
constexpr Settings DEFAULTS{};
constexpr Settings RANDOM_TRUE{PetOrder::RANDOM, true};
constexpr Settings CYCLE_FALSE{PetOrder::CYCLE, false};
constexpr Settings RANDOM_FALSE{PetOrder::RANDOM, false};
constexpr Settings NOT_HIDING{PetOrder::CYCLE, true, false};
constexpr Settings RANDOM_FALSE_NOT_HIDING{PetOrder::RANDOM, false, false};

TEST(ParseSettings, TableOfFiles) {
  using namespace std::string_view_literals;
  const struct {
    // A view carries its length, which the cases with a NUL need together with the sv suffix. As a
    // plain literal, the text before "\0garbage{[" would end at the NUL and parse as a good
    // record.
    std::string_view text;
    // Empty means the text is refused as a whole, which differs from "{}", where each field takes
    // its default. A good "random" beside a null hide_in_fullscreen is not kept either.
    std::optional<Settings> settings;
  } cases[] = {
      // what the writer produces, what it produced before the third field, and what a hand
      // edit may leave
      {"{\n  \"pet_order\": \"random\",\n  \"startup_pet\": false,\n  \"hide_in_fullscreen\": false\n}",
       RANDOM_FALSE_NOT_HIDING},
      {"{\n  \"pet_order\": \"random\",\n  \"startup_pet\": false\n}", RANDOM_FALSE},
      {"{\"hide_in_fullscreen\": false}", NOT_HIDING},
      {"{\"startup_pet\": false}", CYCLE_FALSE},
      {"{}", DEFAULTS},
      {" \r\n\t{\"pet_order\":\"random\"}\n\n", RANDOM_TRUE},
      {"{\"pet_order\":\"random\",\"extra\":{\"a\":[1,{\"b\":null}],\"a\":2},\"more\":\"x\"}", RANDOM_TRUE},
      // a wrong value anywhere makes the whole record unusable
      {"{\"pet_order\":\"Random\",\"startup_pet\":false}", std::nullopt},
      {"{\"pet_order\":\"shuffle\"}", std::nullopt},
      {"{\"pet_order\":1}", std::nullopt},
      {"{\"pet_order\":null}", std::nullopt},
      {"{\"startup_pet\":null}", std::nullopt},
      {"{\"startup_pet\":\"true\"}", std::nullopt},
      {"{\"startup_pet\":1}", std::nullopt},
      {"{\"startup_pet\":[true]}", std::nullopt},
      {"{\"pet_order\":\"random\",\"hide_in_fullscreen\":null}", std::nullopt},
      {"{\"hide_in_fullscreen\":\"false\"}", std::nullopt},
      {"{\"hide_in_fullscreen\":{}}", std::nullopt},
      {"{\"hide_in_fullscreen\":false,\"hide_in_fullscreen\":false}", std::nullopt},
      // a key given twice, however it is spelled
      {"{\"pet_order\":\"cycle\",\"pet_order\":\"cycle\"}", std::nullopt},
      {"{\"startup_pet\":true,\"startup_p\\u0065t\":true}", std::nullopt},
      {"{\"note\":1,\"note\":2}", std::nullopt},
      // the array form: the values of the first two fields in field order
      {"[\"random\", false]", RANDOM_FALSE},
      {"[\"random\"]", RANDOM_TRUE},
      {"[]", DEFAULTS},
      {"[\"cycle\", true, true]", std::nullopt},
      {"[true]", std::nullopt},
      {"[\"random\", null]", std::nullopt},
      // the pet order as an object with one member named after it
      {"{\"pet_order\":{\"random\":null}}", RANDOM_TRUE},
      {"[{\"random\":null}, false]", RANDOM_FALSE},
      {"{\"pet_order\":{\"random\":null,\"cycle\":null}}", std::nullopt},
      {"{\"pet_order\":{\"random\":1}}", std::nullopt},
      {"{\"pet_order\":{\"random\":{}}}", std::nullopt},
      {"{\"pet_order\":{\"Random\":null}}", std::nullopt},
      {"{\"pet_order\":{}}", std::nullopt},
      {"{\"pet_order\":[\"random\"]}", std::nullopt},
      // not a settings record at all
      {"", std::nullopt},
      {"hello", std::nullopt},
      {"true", std::nullopt},
      {"\"cycle\"", std::nullopt},
      {"{\"pet_order\":\"cycle\"", std::nullopt},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {"{\"pet_order\":\"cycle\",}", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{\"note\":\"\xFF\"}", std::nullopt},
      // a NUL is a character like any other, not the end of the text
      {"{\"startup_pet\":false}\0garbage{["sv, std::nullopt},
      {"{\"startup_pet\":false}\0"sv, std::nullopt},
      {"{\"startup_pet\":false,\"note\":\"a\0b\"}"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_settings(c.text), c.settings) << c.text;
    // The reference reader must give the same answer for each row, so a new row has to hold for
    // both readers.
    EXPECT_EQ(parse_settings_reference(c.text), c.settings) << "the first reader: " << c.text;
  }
}

TEST(LoadSettings, FallsBackToTheDefaultsAndLeavesTheFileAlone) {
  TemporaryFolder folder;
  const auto missing = folder.path() / "zindle" / "settings.json";
  EXPECT_EQ(load_settings_from(missing), DEFAULTS);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a load never writes";

  const auto bad = folder.path() / "bad.json";
  // The pet order is valid here and only startup_pet is wrong, yet the result must be the defaults
  // and not a random order.
  write_file(bad, "{\"pet_order\":\"random\",\"startup_pet\":\"no\"}");
  EXPECT_EQ(load_settings_from(bad), DEFAULTS);
  EXPECT_EQ(read_file(bad), "{\"pet_order\":\"random\",\"startup_pet\":\"no\"}");

  write_file(bad, "[\"random\", false]");
  EXPECT_EQ(load_settings_from(bad), RANDOM_FALSE);

  EXPECT_EQ(load_settings_from(folder.path()), DEFAULTS) << "a folder is no file";
#ifndef _WIN32
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  const auto fifo = folder.path() / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_settings_from(fifo), DEFAULTS) << "and a FIFO must not block the start";
#endif
}

TEST(SaveSettings, WritesTheExactLinesIntoANewFolder) {
  TemporaryFolder folder;
  // Neither "appdata" nor "zindle" exists yet, so the save has to create both levels.
  const auto path = folder.path() / "appdata" / "zindle" / "settings.json";
  ASSERT_TRUE(save_settings_to(path, RANDOM_FALSE));
  EXPECT_EQ(read_file(path),
            "{\n  \"pet_order\": \"random\",\n  \"startup_pet\": false,\n  \"hide_in_fullscreen\": true\n}");
  // This text is one character shorter than the one before ("cycle", true, false against "random",
  // false, true), so a leftover byte of the old file would show.
  ASSERT_TRUE(save_settings_to(path, NOT_HIDING));
  EXPECT_EQ(read_file(path),
            "{\n  \"pet_order\": \"cycle\",\n  \"startup_pet\": true,\n  \"hide_in_fullscreen\": false\n}");

  for (const Settings settings :
       {DEFAULTS, RANDOM_TRUE, CYCLE_FALSE, RANDOM_FALSE, NOT_HIDING, RANDOM_FALSE_NOT_HIDING}) {
    ASSERT_TRUE(save_settings_to(path, settings));
    EXPECT_EQ(load_settings_from(path), settings);
  }
  // After eight saves the folder must hold one entry, the settings file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
      << "no temporary file is left behind";
}

TEST(SaveSettings, AFailedSaveLeavesTheOldFileUntouched) {
  TemporaryFolder folder;
  const auto path = folder.path() / "settings.json";
  const std::string old = "{\"pet_order\":\"random\"}";
  write_file(path, old);
  // The parent of this path is a regular file, so making the folder must fail, and must not
  // replace that file to succeed.
  EXPECT_FALSE(save_settings_to(path / "below-a-file.json", CYCLE_FALSE)) << "no folder can be made";
  EXPECT_EQ(read_file(path), old);
}

#ifndef _WIN32
// Makes a folder refuse new entries for the test, also for root, who ignores the mode
// bits (the immutable attribute then does it). Undone at the end.
class UnwritableFolder {
 public:
  // Tries the mode bits first and the immutable attribute only if a file can still be created. The
  // last probe records what was really achieved, because the file system or missing rights may
  // refuse the attribute.
  explicit UnwritableFolder(const std::filesystem::path& folder) : folder_(folder) {
    chmod(folder_.c_str(), 0555);
    if (writable()) set_immutable(true);
    unwritable_ = !writable();
  }
  // A copy would undo the protection when it is destroyed, while the first object still counts on
  // it.
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  ~UnwritableFolder() {
    // The attribute has to go first, since the mode of an immutable folder cannot be changed.
    // Without both steps the temporary folder could not be emptied afterwards.
    set_immutable(false);
    chmod(folder_.c_str(), 0755);
  }
  // When this is false the folder still takes new files, and a test relying on it has to be
  // skipped.
  bool unwritable() const { return unwritable_; }

 private:
  // Creates a real file instead of reading the mode bits, which say nothing about root. O_EXCL
  // makes success mean a new entry, and the probe is removed again so that it does not disturb the
  // count of files.
  bool writable() const {
    const auto probe = folder_ / "probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
  }
  void set_immutable(bool on) {
    const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes and the folder keeps its
    // other attributes. Failures are ignored here, because the constructor probes again
    // afterwards.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }

  std::filesystem::path folder_;
  bool unwritable_ = false;
};

TEST(SaveSettings, ASaveIntoAReadOnlyFolderChangesNothing) {
  TemporaryFolder folder;
  const auto path = folder.path() / "zindle" / "settings.json";
  const std::string old = "{\"startup_pet\":false}";
  write_file(path, old);
  {
    // The block limits the protection to the save. The destructor also runs when the skip below
    // returns early.
    UnwritableFolder unwritable(path.parent_path());
    if (!unwritable.unwritable()) GTEST_SKIP() << "cannot make a folder read-only here";
    // The settings file itself stays writable and only new entries are barred, so a save that
    // wrote straight into the old file would succeed here. Expecting failure demands that the new
    // text goes to a separate file first.
    EXPECT_FALSE(save_settings_to(path, RANDOM_TRUE));
  }
  EXPECT_EQ(read_file(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// A write that fails half way (here: the file-size limit) must not reach the real file.
TEST(SaveSettings, AWriteFailingHalfWayChangesNothing) {
  TemporaryFolder folder;
  const auto path = folder.path() / "settings.json";
  const std::string old = "{\"startup_pet\":false}";
  write_file(path, old);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error that the save can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Ten bytes reach only as far as the "o" of "pet_order", so the write breaks off inside the
  // first key. Only the soft limit is lowered, so it can be raised again without special rights.
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit holds for the whole process and would
  // also hit a test log written to a file.
  const bool saved_ok = save_settings_to(path, RANDOM_TRUE);
  // The limit is lifted before the signal handler returns, so no write can meet the small limit
  // with the default action in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(read_file(path), old);
  // The half-written file must be gone as well, leaving only the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}
#endif

TEST(SettingsPath, AppDataThenTheUserConfigFolderThenBesideTheExecutable) {
  // The last resort uses another file name and no "zindle" folder of its own.
  const auto beside_executable = executable_path()->parent_path() / "zindle-settings.json";
  const struct {
    // The candidates are tried from left to right, and an empty value counts as unset. A relative
    // XDG_CONFIG_HOME or HOME is passed over: "relative" with "/home/u" gives
    // "/home/u/.config/zindle/settings.json", and a relative HOME alone ends beside the
    // executable.
    std::optional<std::string> app_data, xdg_config_home, home;
    std::filesystem::path expected;
  } cases[] = {
      {"/appdata", "/xdg", "/home/u", path_from_utf8("/appdata") / "zindle" / "settings.json"},
#ifdef _WIN32
      {"", std::nullopt, std::nullopt, beside_executable},
#else
      {"", "/xdg", "/home/u", path_from_utf8("/xdg/zindle/settings.json")},
      {std::nullopt, "relative", "/home/u", path_from_utf8("/home/u/.config/zindle/settings.json")},
      {"", std::nullopt, std::nullopt, beside_executable},
      {std::nullopt, std::nullopt, "relative", beside_executable},
#endif
  };
  for (const auto& c : cases) {
    // Each row gets its own environment and sets all three variables, so neither the row before
    // nor the HOME of whoever runs the tests can decide the result.
    ScopedEnvironment environment;
    environment.set("APPDATA", c.app_data);
    environment.set("XDG_CONFIG_HOME", c.xdg_config_home);
    environment.set("HOME", c.home);
    EXPECT_EQ(settings_path(), c.expected);
  }
}

}  // namespace
}  // namespace zindle
