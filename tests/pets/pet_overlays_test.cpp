/*
 * Checks what is painted over the figure: the bubble and title plates with their text, and the
 * side buttons. The pure parts, plate geometry and layer blending, are tested with plain numbers.
 * The rest draws the overlays alone on a transparent frame, so that a pixel which isn't zero comes
 * from an overlay. Drawing stores the finished text layers in the pet and uses them again in later
 * frames, which is why the drawing helper takes a pet it may change and why one test counts text
 * layouts.
 */
#include "pets/pet_overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "sessions/mood_machine.h"
#include "text/text.h"

namespace zindle {
namespace {

namespace headless = platform::headless;

const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(const canvas::Pixmap& pixmap, int x, int y) {
  const std::uint8_t* p = pixmap.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The bubble's plate is near-opaque white; its halo is blue and faint.
bool on_bubble_plate(const canvas::Pixmap& frame, int x, int y) {
  const Rgba p = pixel(frame, x, y);
  // Both tests are needed: the halo fails on red, and a faint pixel fails on alpha.
  return p.r > 200 && p.a > 200;
}

class OverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  PetWindow pet(std::string_view skin_id = "zindlemesh", double scale = 1.0) {
    // Set before the window is created, which then has this scale from the start.
    headless::set_window_scale(scale);
    return *PetWindow::create("s", std::string(skin_id), {300, 300}, T0);
  }

  // The overlays alone, on a transparent frame of the pet's client size.
  canvas::Pixmap overlays_of(PetWindow& pet) {
    const platform::IntSize size = platform::client_size(pet.window.id());
    canvas::Pixmap frame = *canvas::create_pixmap(size.width, size.height);
    // The scale comes from the client's width: 255 / 170 is 1.5.
    draw_overlays(pet, frame, size.width / 170.0);
    return frame;
  }
};

TEST(PlateGeometry, BubbleAndTitlePlates) {
  struct Case {
    const char* proves;
    PlateKind kind;
    double text_width;
    double s;
    double x, y, width, height;
  };
  // A plate is the text's width plus 16 s for a bubble or 12 s for a title, centred on 85 s. A
  // bubble with 26 px of text is 42 wide and starts at 85 - 21 = 64. Title text counts for at most
  // 154 s, so 300 px give a plate of 166 that starts at 85 - 83 = 2.
  const Case cases[] = {
      {"bubble at 100 %", PlateKind::Bubble, 26, 1, 64, 8, 42, 22},
      {"bubble at 150 %: every measure 1.5 times", PlateKind::Bubble, 39, 1.5, 96, 12, 63, 33},
      {"short title", PlateKind::Title, 100, 1, 29, 168, 112, 16},
      {"a 300 px title's plate stops at 154 + 12", PlateKind::Title, 300, 1, 2, 168, 166, 16},
      {"title plate cap scales too", PlateKind::Title, 600, 2, 4, 336, 332, 32},
  };
  for (const Case& c : cases) {
    const PlateGeometry plate = plate_geometry(c.kind, c.text_width, c.s);
    EXPECT_DOUBLE_EQ(plate.x, c.x) << c.proves;
    EXPECT_DOUBLE_EQ(plate.y, c.y) << c.proves;
    EXPECT_DOUBLE_EQ(plate.width, c.width) << c.proves;
    EXPECT_DOUBLE_EQ(plate.height, c.height) << c.proves;
    EXPECT_DOUBLE_EQ(plate.text_centre_x, 85 * c.s) << c.proves;
  }
  const PlateGeometry bubble = plate_geometry(PlateKind::Bubble, 26, 1);
  // A line is 1.3 times the 13 px font, or 16.9 px, which leaves 2.55 px above it in the 22 px
  // plate.
  EXPECT_NEAR(bubble.text_top, 8 + (22 - 1.3 * 13) / 2, 1e-5) << "the text line is centred in the plate";
}

TEST_F(OverlaysTest, QuestionBubbleIsCentredAndScalesWithTheWindow) {
  struct Case {
    double scale;
    int centre_column;  // the pixel holding x = 85 s
    int top, bottom;    // first and last pixel rows of the plate
  };
  // Rows are inclusive: a plate from 8 with height 22 ends in row 29, and one from 12 with height
  // 33 in row 44. At 1.5 the centre 127.5 falls in pixel 127.
  for (const Case c : {Case{1.0, 85, 8, 29}, Case{1.5, 127, 12, 44}}) {
    PetWindow question = pet("zindlemesh", c.scale);
    question.mood = Mood::Question;
    const canvas::Pixmap frame = overlays_of(question);
    ASSERT_TRUE(question.bubble_layer);
    EXPECT_EQ(question.bubble_layer->text, "嗯？");

    const int x = c.centre_column;
    EXPECT_FALSE(on_bubble_plate(frame, x, c.top - 1)) << "scale " << c.scale;
    EXPECT_TRUE(on_bubble_plate(frame, x, c.top)) << "scale " << c.scale;
    EXPECT_TRUE(on_bubble_plate(frame, x, c.bottom)) << "scale " << c.scale;
    EXPECT_FALSE(on_bubble_plate(frame, x, c.bottom + 1)) << "scale " << c.scale;

    // Looks in from both sides along the middle row. right is the last plate pixel, so its outer
    // edge is right + 1, which both the centre and the width below use.
    const int middle = (c.top + c.bottom) / 2;
    int left = 0, right = frame.width - 1;
    while (left < frame.width && !on_bubble_plate(frame, left, middle)) ++left;
    while (right >= 0 && !on_bubble_plate(frame, right, middle)) --right;
    EXPECT_NEAR((left + right + 1) / 2.0, 85 * c.scale, 0.5) << "scale " << c.scale;
    const double text_width = text::layout_text("嗯？", static_cast<float>(13 * c.scale)).width;
    EXPECT_NEAR(right + 1 - left, 16 * c.scale + text_width, 1.0) << "scale " << c.scale;
  }
}

TEST_F(OverlaysTest, WhatTheBubbleAndTitleSay) {
  struct Case {
    const char* proves;
    Mood mood;
    bool bubble_on;
    std::optional<std::string> notice;
    std::optional<std::string_view> bubble;
  };
  // The switch silences the mood's own text and leaves notices alone. A notice also goes before
  // the mood's text.
  const Case cases[] = {
      {"a mood's own text", Mood::Working, true, std::nullopt, "努力干活！"},
      {"idle has no bubble", Mood::Idle, true, std::nullopt, std::nullopt},
      {"a notice shows even in idle", Mood::Idle, true, "已切换：vaz", "已切换：vaz"},
      {"bubble off hides the attention moods too", Mood::Question, false, std::nullopt, std::nullopt},
      {"bubble off hides done", Mood::Done, false, std::nullopt, std::nullopt},
      {"bubble off still shows a notice", Mood::Error, false, "已切换：davo", "已切换：davo"},
  };
  for (const Case& c : cases) {
    PetWindow p = pet();
    p.mood = c.mood;
    p.bubble_on = c.bubble_on;
    p.notice = c.notice;
    EXPECT_EQ(bubble_text_of(p), c.bubble) << c.proves;
  }

  PetWindow titled = pet();
  EXPECT_EQ(title_text_of(titled), std::nullopt) << "no title yet";
  // The prompt's title stands in until there is one from the transcript, and it is kept in its own
  // field.
  titled.prompt_title = "fix the logi";
  EXPECT_EQ(title_text_of(titled), "fix the logi");
  titled.ai_title = "Login page fix";
  EXPECT_EQ(title_text_of(titled), "Login page fix") << "the transcript's title wins";
}

TEST_F(OverlaysTest, LayersAreKeptUntilTextSizeOrScaleChangeAndDroppedWithTheirText) {
  PetWindow p = pet();
  p.mood = Mood::Working;
  p.prompt_title = "标题";
  // The counter isn't reset between tests, so the checks use the difference from here.
  const std::uint64_t before = text::text_layout_count();
  for (int frame = 0; frame < 100; ++frame) overlays_of(p);
  EXPECT_EQ(text::text_layout_count() - before, 2u) << "one layout per plate for 100 unchanged frames";

  p.notice = "已切换：vaz";
  overlays_of(p);
  // Two layouts from before plus one: the title's layer is untouched by a new bubble text.
  EXPECT_EQ(text::text_layout_count() - before, 3u) << "a new bubble text is laid out once";

  headless::set_window_scale(p.window.id(), 1.5);
  // Drawn twice at the new scale. The two plates add two layouts, 3 + 2 = 5; rebuilding in each
  // frame would add four.
  overlays_of(p);
  overlays_of(p);
  EXPECT_EQ(text::text_layout_count() - before, 5u) << "a new scale rebuilds both plates once";
  EXPECT_EQ(p.bubble_layer->scale, 1.5);

  // All three sources have to go: with the notice gone the mood speaks again, and idle has no
  // text.
  p.notice.reset();
  p.mood = Mood::Idle;
  p.prompt_title.clear();
  overlays_of(p);
  EXPECT_FALSE(p.bubble_layer);
  EXPECT_FALSE(p.title_layer);
}

TEST_F(OverlaysTest, ALongTitleRunsOverItsPlate) {
  const std::string title = "一个非常非常长的会话标题，远远超过了标题板的宽度限制";
  const double text_width = text::layout_text(title, 11).width;
  ASSERT_GT(text_width, 154) << "the fixture must be wider than the plate's text room";
  const auto layer = make_text_layer(PlateKind::Title, title, 1);
  ASSERT_TRUE(layer);
  // The layer starts at the text's left edge less 2 px, not at the plate. Text 300 px wide gives
  // 85 - 150 - 2 = -67, left of the frame, where blending clips it.
  EXPECT_EQ(layer->x, static_cast<int>(std::floor(85 - text_width / 2 - 2)));
  // The layer has 8 px of room above and below the plate, so it begins at 160 and is 32 high.
  EXPECT_EQ(layer->y, 168 - 8);
  EXPECT_EQ(layer->pixmap.height, 16 + 2 * 8);
}

TEST(BlendLayer, IntegerSourceOverClippedToTheFrame) {
  canvas::Pixmap frame = *canvas::create_pixmap(3, 1);
  for (int x = 0; x < 3; ++x)
    std::copy_n(std::array<std::uint8_t, 4>{129, 50, 20, 129}.data(), 4, frame.row(0) + x * 4);
  TextLayer layer;
  layer.pixmap = *canvas::create_pixmap(4, 2);
  layer.x = -1;  // one column left of the frame, one row below it: both dropped
  layer.y = 0;
  // With the layer at x = -1, source 0 falls outside and sources 1, 2 and 3 meet frame pixels 0, 1
  // and 2: one clear, one opaque, one in between.
  const std::uint8_t source[4][4] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {1, 2, 3, 255}, {60, 40, 20, 128}};
  for (int x = 0; x < 4; ++x) std::copy_n(source[x], 4, layer.pixmap.row(0) + x * 4);
  // Solid white in the row that must be dropped, so writing it anywhere in the frame would be
  // seen.
  std::fill_n(layer.pixmap.row(1), 16, std::uint8_t{255});

  blend_layer(frame, layer);
  // In the last pixel the frame keeps 127 / 255 of itself. 50 gives 24.9 and 20 gives 9.96, cut to
  // 24 and 9; rounding would give 25 and 10 and fail.
  const std::vector<std::uint8_t> expected = {
      129,     50,      20,     129,       // alpha 0 leaves the frame alone
      1,       2,       3,      255,       // alpha 255 replaces it
      60 + 64, 40 + 24, 20 + 9, 128 + 64,  // truncating: 129 x 127 / 255 is 64.25
  };
  EXPECT_EQ(frame.pixels, expected);

  TextLayer far_away = layer;
  // Adding the layer's width to this x doesn't fit in 32 bits, so the clipping must cope with a
  // position at the very end of the range.
  far_away.x = std::numeric_limits<std::int32_t>::max();
  blend_layer(frame, far_away);
  EXPECT_EQ(frame.pixels, expected);
}

TEST_F(OverlaysTest, SideButtonsShowTheFigureAndTheHoveredButton) {
  PetWindow davo = pet("dedovureda");
  // Idle without notice or title has no plates either, so each byte of the frame stays zero.
  EXPECT_EQ(overlays_of(davo).pixels, std::vector<std::uint8_t>(170 * 192 * 4, 0)) << "no buttons unless hovered";

  davo.hovered = true;
  const canvas::Pixmap frame = overlays_of(davo);
  // 7.5 px right of each button's centre: the current figure's ring on button 1, the dark
  // backdrop on the others.
  EXPECT_GT(pixel(frame, 161, 76).r, 100);
  EXPECT_LT(pixel(frame, 161, 54).r, 30);
  EXPECT_LT(pixel(frame, 161, 98).r, 30);
  EXPECT_GT(pixel(frame, 154, 76).r, 150) << "button 1's own colour, #e8b23a";
  EXPECT_GT(pixel(frame, 154, 98).r, 150) << "button 2's own colour, #d8382c";
  EXPECT_LT(pixel(frame, 162, 120).a, 40) << "just outside the close button's backdrop";

  // The pixel that was nearly clear a moment ago is read again with the close button hovered, so
  // the change is due to the ring.
  davo.hovered_button = CLOSE_BUTTON;
  const Rgba ringed = pixel(overlays_of(davo), 162, 120);
  EXPECT_GT(ringed.a, 100) << "the hovered button's light ring";
  EXPECT_GT(ringed.b, 100);
}

}  // namespace
}  // namespace zindle
