/*
 * Runs menu commands against the headless platform and checks what they leave behind in the
 * session table, the settings, the listening flag, the settings file and the recorded platform
 * state. The fixture owns that state and hands it to run_menu_command in a new context for each
 * call, so several commands in one test build on each other. APPDATA points into a temporary
 * folder before a command runs, which keeps the user's real settings out of reach.
 */
#include "app/menu_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/hooks_config.h"
#include "platform/headless/headless.h"
#include "support/scoped_files.h"
#include "tray/icon_image.h"

namespace zindle {
namespace {

namespace headless = platform::headless;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::write_file;

// A fixed time, given to both the sessions and the commands, so they agree whatever the real clock
// says.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

class MenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The headless platform is not part of the fixture, so without this the clipboard, windows or
    // opened links of an earlier test could still be seen.
    headless::reset();
    environment_.set("APPDATA", folder_.utf8());
    table_.published_state = std::make_shared<PublishedState>();
    table_.title_map = std::make_shared<TitleMap>();
  }

  // The context refers to the fixture's members, so changes outlast the call. Port 50000 differs
  // from the default, which shows up a command that ignores the context's port.
  void run(MenuCommand command, TrayIcon* tray = nullptr) {
    MenuCommandContext context{table_, settings_, listening_, tray, 50000, T0};
    run_menu_command(command, context);
  }

  std::filesystem::path settings_file() const { return folder_.path() / "zindle" / "settings.json"; }

  // Members are destroyed in reverse order, so the folder must stay declared before the
  // environment that points into it.
  TemporaryFolder folder_;
  ScopedEnvironment environment_;
  SessionTable table_;
  Settings settings_;
  std::atomic<bool> listening_{true};
};

TEST_F(MenuCommands, CopyPutsTheConfigurationForThePortOnTheClipboard) {
  run(MenuCommand::copy_hooks_config);
  EXPECT_EQ(headless::clipboard_text(), hooks_config_text(50000));
}

TEST_F(MenuCommands, PauseAndResumeFlipListeningAndTheTrayPicture) {
  const TrayIcons icons{fallback_icon(), grey_copy(fallback_icon())};
  TrayIcon tray = create_tray_icon(icons);
  ASSERT_TRUE(tray.exists);
  run(MenuCommand::toggle_listening, &tray);
  EXPECT_FALSE(listening_.load());
  EXPECT_EQ(headless::tray_image().rgba, icons.paused.rgba);
  run(MenuCommand::toggle_listening, &tray);
  EXPECT_TRUE(listening_.load());
  EXPECT_EQ(headless::tray_image().rgba, icons.active.rgba);
  // The third flip: listening went from true to false, back to true, and now ends at false.
  run(MenuCommand::toggle_listening);
  EXPECT_FALSE(listening_.load()) << "without a tray icon listening still flips";
}

TEST_F(MenuCommands, CloseCompletedClosesOnlyDonePetsAndCloseAllTheRest) {
  for (const auto& [session, mood] : {std::pair{"done", Mood::Done}, std::pair{"error", Mood::Error},
                                      std::pair{"sneaky", Mood::Sneaky}, std::pair{"working", Mood::Working}}) {
    ensure(table_, session, T0);
    // The mood is set directly on the entry that ensure has just made; at() would throw if there
    // were none.
    table_.sessions.at(session).mood = mood;
  }
  run(MenuCommand::close_completed);
  // Four sessions less the one that is Done leaves three; an error does not count as completed.
  EXPECT_EQ(table_.sessions.size(), 3u);
  EXPECT_FALSE(table_.sessions.contains("done"));
  run(MenuCommand::close_all);
  EXPECT_TRUE(table_.sessions.empty());
  EXPECT_TRUE(headless::windows().empty());
}

TEST_F(MenuCommands, SettingsCommandsAlwaysRewriteTheFile) {
  // The rows run in order on the same settings, so each expected record builds on the row before.
  // The startup toggle, for example, turns {RANDOM, true, true} into {RANDOM, false, true}. Moving
  // a row changes what the later ones must expect.
  const struct {
    MenuCommand command;
    Settings after;
    // The session table holds its own flag for the order, which has to follow the setting.
    bool table_random;
  } cases[] = {
      {MenuCommand::order_cycle, {PetOrder::CYCLE, true, true}, false},  // unchanged, written all the same
      {MenuCommand::order_random, {PetOrder::RANDOM, true, true}, true},
      {MenuCommand::order_random, {PetOrder::RANDOM, true, true}, true},
      {MenuCommand::toggle_startup_pet, {PetOrder::RANDOM, false, true}, true},
      {MenuCommand::toggle_hide_in_fullscreen, {PetOrder::RANDOM, false, false}, true},
      {MenuCommand::order_cycle, {PetOrder::CYCLE, false, false}, false},
      {MenuCommand::toggle_startup_pet, {PetOrder::CYCLE, true, false}, false},
      {MenuCommand::toggle_hide_in_fullscreen, {PetOrder::CYCLE, true, true}, false},
  };
  for (const auto& c : cases) {
    // Overwriting the file first proves the rewrite even in rows where the settings stay the same,
    // such as the second order_random.
    write_file(settings_file(), "stale");
    run(c.command);
    EXPECT_EQ(settings_, c.after);
    EXPECT_EQ(table_.random_order, c.table_random);
    EXPECT_EQ(read_file(settings_file()), settings_text(c.after));
    EXPECT_FALSE(closes_menu(c.command));
  }
}

TEST_F(MenuCommands, AutostartLinksAndExitReachThePlatform) {
  run(MenuCommand::toggle_autostart);
  EXPECT_TRUE(platform::autostart_enabled());
  EXPECT_TRUE(current_menu_values(settings_, true).autostart);
  run(MenuCommand::toggle_autostart);
  EXPECT_FALSE(platform::autostart_enabled());

  run(MenuCommand::open_website);
  run(MenuCommand::open_recommendation);
  ASSERT_EQ(headless::opened_urls().size(), 2u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(headless::opened_urls()[0].rfind("https://", 0), 0u);
  EXPECT_EQ(headless::opened_urls()[1].rfind("https://", 0), 0u);

  EXPECT_FALSE(headless::exit_requested());
  run(MenuCommand::exit);
  EXPECT_TRUE(headless::exit_requested());
}

TEST(MenuValuesOf, PausedIsNotListening) {
  // This test has no fixture, so it clears the platform itself; an autostart left on by another
  // test would fail the last check.
  headless::reset();
  const MenuValues values = current_menu_values(Settings{PetOrder::RANDOM, false, false}, false);
  EXPECT_TRUE(values.paused);
  EXPECT_TRUE(values.random_order);
  EXPECT_FALSE(values.startup_pet);
  EXPECT_FALSE(values.hide_in_fullscreen);
  EXPECT_FALSE(values.autostart);
}

}  // namespace
}  // namespace zindle
