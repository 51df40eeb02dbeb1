/*
 * Checks the operations on a SessionTable against the headless platform, comparing three views
 * after a step: the table's own sessions and windows, the windows the headless platform holds, and
 * the JSON in published_state. Tests call ensure, create_ready_pet, close and the like on the
 * fixture's table_ and pass time in as T0 or an offset from it, so nothing waits. Much turns on
 * one waiting pet, named by ready_key, which the next new session takes over instead of opening a
 * window. Publishing is a separate step for some operations and built into others, so reading
 * published() is meaningful only after a call that publishes.
 */
#include "sessions/session_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "sessions/mood_machine.h"

namespace zindle {
namespace {

namespace headless = platform::headless;

// An hour past the clock's epoch, so a time taken from T0 cannot be mistaken for a
// value-initialised time_point.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);
const std::string READY(READY_KEY);

// GoogleTest builds a new fixture object for each test, so table_ starts empty and its figure
// cycle starts at the first figure.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The headless windows live outside the fixture object. Without this reset, windows left by an
    // earlier test would spoil the checks on windows().size().
    headless::reset();
    // Both helpers for published_state dereference this pointer, so it has to be set before a test
    // body runs.
    table_.published_state = std::make_shared<PublishedState>();
    table_.title_map = std::make_shared<TitleMap>();
  }

  std::string published() const { return table_.published_state->copy().dump(); }

  // Marks published_state, so that a test can tell whether an operation rewrote it.
  void mark_published() { table_.published_state->replace({{"marker", true}}); }
  // Publishing replaces the whole object, so the marker disappears even when the newly published
  // state is empty.
  bool was_published() const { return !table_.published_state->copy().contains("marker"); }

  // Opens the sessions in the given order, which matters because a new window takes the next step
  // of the figure cycle. A session left without a pet is reported as "none".
  std::vector<std::string> figures_of(const std::vector<std::string>& sessions) {
    std::vector<std::string> figures;
    for (const std::string& id : sessions) {
      ensure(table_, id, T0);
      figures.push_back(get(table_, id) ? get(table_, id)->skin_id : "none");
    }
    return figures;
  }

  SessionTable table_;
};

TEST_F(ManagerTest, CycleOrderWithoutTheReadyPet) {
  // Three figures make the cycle, so the fourth session wraps round: steps 0, 1, 2, then 0 again.
  EXPECT_EQ(figures_of({"a", "b", "c", "d"}),
            (std::vector<std::string>{"zindlemesh", "dedovureda", "zivuruda", "zindlemesh"}));
}

TEST_F(ManagerTest, CycleOrderWithTheReadyPetWhichTheFirstSessionKeeps) {
  // The ready pet uses step 0. Session a adopts that pet and draws no figure, so b gets step 1 and
  // c step 2.
  create_ready_pet(table_, {100, 200}, T0);
  EXPECT_EQ(get(table_, READY)->skin_id, "zindlemesh");
  EXPECT_EQ(figures_of({"a", "b", "c"}), (std::vector<std::string>{"zindlemesh", "dedovureda", "zivuruda"}));
}

TEST_F(ManagerTest, AFailedWindowCreatesNoPetButUsesItsStepOfTheCycle) {
  // The failure is spent on the next window alone: a gets no pet, while b succeeds further down.
  // The step was taken before the window failed, hence b has the second figure and not the first.
  headless::fail_window_creations(1);
  ensure(table_, "a", T0);
  EXPECT_EQ(get(table_, "a"), nullptr);
  EXPECT_TRUE(table_.windows.empty());
  EXPECT_TRUE(headless::windows().empty());
  EXPECT_EQ(figures_of({"b"}), std::vector<std::string>{"dedovureda"});

  // ready_key must stay empty when the window fails, since it would otherwise name a pet that is
  // not in the table.
  headless::fail_window_creations(1);
  create_ready_pet(table_, {0, 0}, T0);
  EXPECT_EQ(table_.ready_key, std::nullopt);
  EXPECT_EQ(get(table_, READY), nullptr);
}

TEST_F(ManagerTest, RandomOrderDrawsEveryFigureAndLeavesTheCycleAlone) {
  table_.random_order = true;
  std::set<std::string> drawn;
  // If the three figures are equally likely, the chance that 300 draws miss one is about 3 *
  // (2/3)^300, far below 1e-50, so the test does not fail by chance in practice.
  for (int i = 0; i < 300; ++i) drawn.insert(next_figure_id(table_));
  EXPECT_EQ(drawn, (std::set<std::string>{"zindlemesh", "dedovureda", "zivuruda"}));
  EXPECT_EQ(table_.next_figure, 0u);
}

TEST_F(ManagerTest, ReadyPetWaitsBesideTheTrayAndIsPublished) {
  create_ready_pet(table_, {100, 200}, T0);
  const PetWindow* ready = get(table_, READY);
  ASSERT_NE(ready, nullptr);
  const auto* window = headless::window(ready->window.id());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->position, (platform::IntPoint{100, 200}));
  EXPECT_EQ(window->present_count, 1) << "drawn at once";
  EXPECT_EQ(ready->prompt_title, "准备就绪");
  EXPECT_EQ(ready->mood, Mood::Done);
  EXPECT_TRUE(ready->stay_put);
  EXPECT_EQ(table_.ready_key, READY);
  EXPECT_EQ(published(), R"({"__zindle_ready__":"done"})");

  // The call returns without a second window, and the new position is ignored along with it.
  create_ready_pet(table_, {0, 0}, T0);
  EXPECT_EQ(headless::windows().size(), 1u) << "at most one ready pet";
}

TEST_F(ManagerTest, TheFirstSessionAdoptsTheReadyPet) {
  create_ready_pet(table_, {100, 200}, T0);
  // Taken before the adoption, because afterwards looking up READY gives null and the window could
  // no longer be traced from that key.
  const platform::WindowId window = get(table_, READY)->window.id();
  get(table_, READY)->ai_title = "old";

  // Two seconds after the ready pet was made, so the mood_since check can tell the time of
  // adoption from the time of creation.
  ensure(table_, "abc", T0 + std::chrono::seconds(2));
  EXPECT_EQ(get(table_, READY), nullptr);
  PetWindow* pet = get(table_, "abc");
  ASSERT_NE(pet, nullptr);
  EXPECT_EQ(pet->window.id(), window);
  EXPECT_EQ(pet->session_id, "abc");
  // The lookup by window has to follow the change of key; a stale entry would still lead to the
  // READY session.
  EXPECT_EQ(find_by_window(table_, window), pet);
  EXPECT_EQ(headless::window(window)->position, (platform::IntPoint{100, 200}));
  EXPECT_EQ(pet->skin_id, "zindlemesh");
  EXPECT_EQ(pet->prompt_title, "");
  EXPECT_EQ(pet->ai_title, std::nullopt);
  EXPECT_EQ(pet->mood, Mood::Idle) << "idle before the notification's own mood";
  EXPECT_EQ(pet->mood_since, T0 + std::chrono::seconds(2));
  EXPECT_FALSE(pet->stay_put);
  EXPECT_EQ(table_.ready_key, std::nullopt);
  // Adoption changes the table but not the published state, so the new key shows up after an
  // explicit publish.
  publish(table_);
  EXPECT_EQ(published(), R"({"abc":"idle"})");

  ensure(table_, "def", T0);
  EXPECT_NE(get(table_, "def")->window.id(), window) << "a second session gets a window of its own";
  EXPECT_EQ(headless::windows().size(), 2u);
}

TEST_F(ManagerTest, AnExistingSessionNeverTakesTheReadyPet) {
  ensure(table_, "abc", T0);
  create_ready_pet(table_, {0, 0}, T0);
  // abc already has a pet, so the waiting one is left for a session that is new.
  ensure(table_, "abc", T0);
  EXPECT_EQ(table_.ready_key, READY);
  EXPECT_EQ(table_.sessions.size(), 2u);
  EXPECT_EQ(table_.windows.size(), 2u);
}

TEST_F(ManagerTest, AClientSendingTheReadyKeyIsAnOrdinarySession) {
  create_ready_pet(table_, {0, 0}, T0);
  // The adopted pet keeps the same key here, so what shows the adoption is the cleared ready_key,
  // title and mood. If ready_key stayed set, the session "next" would take this client's pet away.
  ensure(table_, READY, T0);
  EXPECT_EQ(table_.ready_key, std::nullopt) << "it takes the ready pet over";
  EXPECT_EQ(get(table_, READY)->prompt_title, "");
  EXPECT_EQ(get(table_, READY)->mood, Mood::Idle);
  ensure(table_, "next", T0);
  EXPECT_EQ(table_.sessions.size(), 2u) << "the next session gets a pet of its own";
}

TEST_F(ManagerTest, NoReadyPetOpensOverAClientsSessionOfThatKey) {
  ensure(table_, READY, T0);
  // The key is already in use, so no window is opened; a ready pet here would have to share its
  // key with the client's session.
  create_ready_pet(table_, {0, 0}, T0);
  EXPECT_EQ(table_.ready_key, std::nullopt);
  EXPECT_EQ(table_.sessions.size(), 1u);
  EXPECT_EQ(table_.windows.size(), 1u);
  EXPECT_EQ(headless::windows().size(), 1u);
}

TEST_F(ManagerTest, WhatPublishesAndWhatDoesNot) {
  ensure(table_, "done", T0);
  set_mood(*get(table_, "done"), Mood::Done, T0);
  ensure(table_, "error", T0);
  set_mood(*get(table_, "error"), Mood::Error, T0);
  ensure(table_, "sneaky", T0);
  set_mood(*get(table_, "sneaky"), Mood::Sneaky, T0);

  // Placed after the setup, so that the check below judges ensure, switch_figure and sync_titles
  // by themselves.
  mark_published();
  ensure(table_, "new", T0);
  switch_figure(table_, "new", 2, T0);
  table_.title_map->titles["new"] = "A title";
  sync_titles(table_);
  EXPECT_FALSE(was_published()) << "ensure, switch_figure and sync_titles do not publish";

  // Closes pets whose mood is Done; Error, Sneaky and Idle ones stay.
  close_completed(table_);
  EXPECT_TRUE(was_published());
  EXPECT_EQ(published(), R"({"error":"error","new":"idle","sneaky":"sneaky"})");

  mark_published();
  close_completed(table_);
  EXPECT_FALSE(was_published()) << "nothing done, nothing published";

  mark_published();
  close(table_, "nobody");
  EXPECT_TRUE(was_published()) << "close publishes even when it removed nothing";

  close(table_, "new");
  EXPECT_EQ(published(), R"({"error":"error","sneaky":"sneaky"})");
  close_all(table_);
  EXPECT_EQ(published(), "{}");
  EXPECT_TRUE(table_.windows.empty());
  EXPECT_TRUE(headless::windows().empty()) << "closing destroys the windows";
}

TEST_F(ManagerTest, ANotificationMovesTheMoodAndASessionThatEndsClosesItsPet) {
  // Runs one hook event through the table. The checks read published() straight afterwards,
  // because take_notification publishes by itself.
  const auto notify = [&](const std::string& session, const std::string& name) {
    HookEvent event;
    event.hook_event_name = name;
    event.session_id = session;
    take_notification(table_, session, event, T0);
  };
  create_ready_pet(table_, {100, 200}, T0);
  notify("a", "UserPromptSubmit");
  notify("b", "Stop");
  EXPECT_EQ(published(), R"({"a":"working","b":"done"})") << "a took the ready pet over";

  notify("a", "SessionEnd");
  EXPECT_EQ(published(), R"({"b":"done"})");
  EXPECT_EQ(table_.windows.size(), 1u);
  EXPECT_EQ(headless::windows().size(), 1u) << "its window is gone";

  mark_published();
  notify("c", "SessionEnd");
  EXPECT_TRUE(was_published());
  EXPECT_EQ(published(), R"({"b":"done"})") << "an ended session without a pet gets none";

  notify("a", "UserPromptSubmit");
  EXPECT_EQ(published(), R"({"a":"working","b":"done"})") << "an ended session that comes back gets a new pet";
  // The ready pet took step 0, b took step 1 and the ended session c took none, so the returning
  // session a gets step 2.
  EXPECT_EQ(get(table_, "a")->skin_id, "zivuruda");
}

TEST_F(ManagerTest, PublishedKeysAreInByteOrder) {
  // The ids are opened out of order. Compared as bytes, B (0x42) comes before the underscore
  // (0x5F), then a (0x61), b (0x62) and the two-byte letter starting with 0xC3.
  for (const char* id : {"b", "\xC3\xA9", "B", "a", "__zindle_ready__"}) ensure(table_, id, T0);
  publish(table_);
  EXPECT_EQ(published(),
            "{\"B\":\"idle\",\"__zindle_ready__\":\"idle\",\"a\":\"idle\",\"b\":\"idle\",\"\xC3\xA9\":\"idle\"}");
}

TEST_F(ManagerTest, SessionIdsOfAnyLengthAndContentAreKeptApart) {
  // The explicit length 3 keeps the bytes after the NUL. Built from the bare literals, both ids
  // would end up as "a" and be one session.
  const std::vector<std::string> ids = {std::string("a\0b", 3), std::string("a\0c", 3), "line\nfeed",
                                        std::string(100000, 'x'), "\"quoted\""};
  for (const std::string& id : ids) ensure(table_, id, T0);
  EXPECT_EQ(table_.sessions.size(), ids.size());
  EXPECT_EQ(table_.windows.size(), ids.size());
  for (const std::string& id : ids) {
    ASSERT_NE(get(table_, id), nullptr);
    // Goes from id to window and back again, which fails if the two lookups disagree about any of
    // these ids.
    EXPECT_EQ(find_by_window(table_, get(table_, id)->window.id())->session_id, id);
  }
  publish(table_);
  const nlohmann::json state = table_.published_state->copy();
  EXPECT_EQ(state.size(), ids.size());
  EXPECT_EQ(state.at(std::string("a\0b", 3)), "idle");
}

TEST_F(ManagerTest, ClosingTheWaitingReadyPetForgetsIt) {
  create_ready_pet(table_, {0, 0}, T0);
  close(table_, READY);
  EXPECT_EQ(table_.ready_key, std::nullopt);
  EXPECT_EQ(published(), "{}");
  ensure(table_, "a", T0);
  // The closed pet had used step 0 of the cycle, so a freshly opened one shows the second figure.
  EXPECT_EQ(get(table_, "a")->skin_id, "dedovureda") << "a new pet, not an adoption";
}

TEST_F(ManagerTest, SwitchingFigures) {
  ensure(table_, "a", T0);
  // The reference is used across several calls, which works because no session is added or closed
  // in between.
  PetWindow& pet = *get(table_, "a");
  switch_figure(table_, "a", 0, T0);
  EXPECT_EQ(pet.notice, std::nullopt) << "the figure it already has";
  // Index 3 is one past the last of the three figures, and the pet still ends up with a valid one.
  switch_figure(table_, "a", 3, T0);
  EXPECT_EQ(pet.skin_id, "zindlemesh");
  switch_figure(table_, "a", 1, T0 + std::chrono::seconds(1));
  EXPECT_EQ(pet.skin_id, "dedovureda");
  EXPECT_NE(pet.skin, nullptr);
  EXPECT_EQ(pet.notice, "已切换：davo");
  EXPECT_EQ(pet.notice_since, T0 + std::chrono::seconds(1));
  // An unknown session must simply be ignored; the test passes if the call returns.
  switch_figure(table_, "missing", 1, T0);
}

TEST_F(ManagerTest, TitlesAreCopiedCutToTwentyFourCharactersAndNeverRemoved) {
  ensure(table_, "a", T0);
  ensure(table_, "b", T0);
  // This title has 28 characters of three UTF-8 bytes. The cut counts characters: 24 remain, which
  // is 72 bytes, whereas a limit of 24 bytes would leave 8.
  table_.title_map->titles["a"] = "修复登录页面的邮箱校验问题并启动开发服务器和测试以及文档";
  sync_titles(table_);
  EXPECT_EQ(get(table_, "a")->ai_title, "修复登录页面的邮箱校验问题并启动开发服务器和测试");
  EXPECT_EQ(get(table_, "b")->ai_title, std::nullopt);
  table_.title_map->titles["a"] = "Shorter";
  sync_titles(table_);
  EXPECT_EQ(get(table_, "a")->ai_title, "Shorter");
  // Syncing copies titles that exist in the map, so a missing entry leaves the pet's last title as
  // it was.
  table_.title_map->titles.clear();
  sync_titles(table_);
  EXPECT_EQ(get(table_, "a")->ai_title, "Shorter");
}

}  // namespace
}  // namespace zindle
