// Text layout and drawing with the system's fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "canvas/pixmap.h"
#include "text/text.h"

namespace zindle::text {
namespace {

// White with full alpha reads the same in either channel order, so tests that only look at
// coverage can use it.
constexpr std::uint32_t WHITE = 0xFFFFFFFF;

// The extent of what was drawn. With no ink, left stays at the greatest int and right at -1, so
// the first inked pixel replaces both.
struct Ink {
  int pixels = 0;
  int left = std::numeric_limits<int>::max();
  int right = -1;
  std::vector<int> rows;  // rows that hold any ink, ascending
};

// Counts a pixel as ink when its alpha byte is not zero, so even the faintest edge of a glyph
// counts and black text is found too.
Ink ink_of(const canvas::Pixmap& pixmap) {
  Ink ink;
  for (int y = 0; y < pixmap.height; ++y) {
    bool row_has_ink = false;
    for (int x = 0; x < pixmap.width; ++x) {
      if (pixmap.row(y)[x * 4 + 3] != 0) {
        ++ink.pixels;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        row_has_ink = true;
      }
    }
    if (row_has_ink) {
      ink.rows.push_back(y);
    }
  }
  return ink;
}

// First rows of the separate blocks of inked rows.
std::vector<int> block_tops(const Ink& ink) {
  std::vector<int> tops;
  for (std::size_t i = 0; i < ink.rows.size(); ++i) {
    // A new block starts wherever the row does not directly follow the one before: rows 12, 13,
    // 40, 41 give the tops 12 and 40.
    if (i == 0 || ink.rows[i] != ink.rows[i - 1] + 1) {
      tops.push_back(ink.rows[i]);
    }
  }
  return tops;
}

// A transparent pixmap, so that whatever ink_of finds on it was put there by the test's own
// drawing.
canvas::Pixmap blank(int width = 200, int height = 100) { return *canvas::create_pixmap(width, height); }

// Sizes that cannot be used behave like empty text: the width is exactly 0 and nothing is drawn,
// whichever of the three drawing functions is called.
TEST(LayoutText, EmptyTextOrUnusableSizeHasNoWidthAndDrawsNothing) {
  const struct {
    const char* name;
    std::string text;
    float size;
  } cases[] = {
      {"empty", "", 13.0f},
      {"zero size", "嗯？", 0.0f},
      {"negative size", "嗯？", -4.0f},
      {"NaN size", "嗯？", std::nanf("")},
      {"infinite size", "嗯？", std::numeric_limits<float>::infinity()},
      {"absurd size", "嗯？", MAX_FONT_SIZE * 2},
  };
  for (const auto& c : cases) {
    const LaidOutText laid_out = layout_text(c.text, c.size);
    EXPECT_EQ(laid_out.width, 0.0f) << c.name;
    canvas::Pixmap pixmap = blank();
    draw_text(pixmap, laid_out, 100, 10, WHITE);
    EXPECT_EQ(draw_text_left(pixmap, c.text, c.size, 10, 10, WHITE), 0.0f) << c.name;
    draw_text_centred(pixmap, c.text, c.size, 100, 10, WHITE);
    EXPECT_EQ(ink_of(pixmap).pixels, 0) << c.name;
  }
}

TEST(LayoutText, WidthIsTheWidestLineAndGrowsWithSize) {
  const float one = layout_text("长", 20).width;
  const float three = layout_text("长长长", 20).width;
  // Guards the comparisons below, which widths of 0 would also pass.
  EXPECT_GT(one, 10.0f);
  EXPECT_NEAR(three, 3 * one, 0.5f);
  // Exact equality holds because the widest line alone sets the width; the shorter line must add
  // nothing, whether it comes first or last and whether LF or CRLF parts them.
  EXPECT_EQ(layout_text("长\n长长长", 20).width, three);
  EXPECT_EQ(layout_text("长长长\r\n长", 20).width, three);
  EXPECT_NEAR(layout_text("长长长", 40).width, 2 * three, 1.0f);
}

TEST(DrawText, LinesAreLineHeightApartStartingAtTheTop) {
  // "一" is one horizontal stroke, so each line's ink is one block of rows.
  const float size = 20.0f;
  const struct {
    const char* name;
    std::string text;
    std::size_t lines;
  } cases[] = {
      {"one line", "一", 1},
      {"LF", "一\n一", 2},
      {"CRLF", "一\r\n一", 2},
      {"CR", "一\r一", 2},
      {"line separator", "一\u2028一", 2},
      {"blank line between", "一\n\n一", 3},
  };
  canvas::Pixmap single = blank();
  draw_text_centred(single, "一", size, 100, 10, WHITE);
  // Drawn once alone to learn where the stroke sits within its line; at(0) throws if nothing was
  // drawn, where an index would read past the end.
  const int first_top = block_tops(ink_of(single)).at(0);
  EXPECT_GE(first_top, 10);
  EXPECT_LT(first_top, 10 + size * LINE_HEIGHT_FACTOR);
  for (const auto& c : cases) {
    canvas::Pixmap pixmap = blank();
    draw_text_centred(pixmap, c.text, size, 100, 10, WHITE);
    const std::vector<int> tops = block_tops(ink_of(pixmap));
    // A blank line leaves no ink, so the case of three lines shows two blocks, set two line
    // heights apart.
    ASSERT_EQ(tops.size(), c.lines == 3 ? 2u : c.lines) << c.name;
    EXPECT_EQ(tops.front(), first_top) << c.name;
    // The distance from the first line to the last: two lines at size 20 are 20 *
    // LINE_HEIGHT_FACTOR apart, and a single line gives 0. The check allows one row for rounding
    // to whole pixels.
    const int expected_gap = static_cast<int>(std::lround((c.lines - 1) * size * LINE_HEIGHT_FACTOR));
    EXPECT_NEAR(tops.back() - tops.front(), expected_gap, 1) << c.name;
  }
}

TEST(DrawText, CentresOnCentreXAndLeftFormStartsAtLeftX) {
  canvas::Pixmap centred = blank(170, 40);
  draw_text_centred(centred, "嗯？", 13, 85, 8, WHITE);
  const Ink ink = ink_of(centred);
  const float width = layout_text("嗯？", 13).width;
  // The ink sits inside the layout box, which is centred on 85.
  EXPECT_GE(ink.left, std::floor(85 - width / 2) - 1);
  // The extra pixel on both sides leaves room for smoothed edges that spill over the layout box.
  EXPECT_LE(ink.right, std::ceil(85 + width / 2) + 1);
  // The middle of the ink may be off by up to 4 pixels, since glyphs do not fill their boxes
  // evenly.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 85.0, 4.0);

  canvas::Pixmap left = blank(170, 40);
  // The left form returns the width of the text, equal to what a separate layout of the same text
  // and size gives.
  EXPECT_EQ(draw_text_left(left, "复制配置", 11.5f, 16, 10, WHITE), layout_text("复制配置", 11.5f).width);
  const Ink left_ink = ink_of(left);
  EXPECT_GE(left_ink.left, 16);
  // The first glyph may keep a little empty space on its left, but no more than 3 pixels.
  EXPECT_LE(left_ink.left, 19);
}

TEST(DrawText, ClipsAtEveryEdgeWithoutError) {
  const std::string text = "努力干活！";
  canvas::Pixmap full = blank(200, 60);
  draw_text_centred(full, text, 13, 100, 20, WHITE);
  // The ink of the text drawn wholly inside, against which the clipped drawings are measured.
  const int whole = ink_of(full).pixels;
  ASSERT_GT(whole, 0);
  const struct {
    const char* name;
    float centre_x;
    float top_y;
  } cases[] = {
      {"left edge", 0, 20},     {"right edge", 200, 20}, {"top edge", 100, -10},
      {"bottom edge", 100, 52}, {"corner", -10, -10},
  };
  // Part of the text must remain and part must be lost: no ink would mean the text was dropped
  // whole, and as much as before that it was moved instead of cut.
  for (const auto& c : cases) {
    canvas::Pixmap pixmap = blank(200, 60);
    draw_text_centred(pixmap, text, 13, c.centre_x, c.top_y, WHITE);
    const int drawn = ink_of(pixmap).pixels;
    EXPECT_GT(drawn, 0) << c.name;
    EXPECT_LT(drawn, whole) << c.name;
  }
  canvas::Pixmap pixmap = blank(200, 60);
  // Positions whose pixel coordinates may not fit an int, and NaN, which has no pixel at all;
  // these calls only have to return.
  const float far_away[][2] = {{-1e9f, 20}, {1e9f, 20}, {100, 1e9f}, {std::nanf(""), std::nanf("")}};
  for (const auto& xy : far_away) {
    draw_text_centred(pixmap, text, 13, xy[0], xy[1], WHITE);
  }
  canvas::Pixmap tiny = blank(1, 1);
  draw_text_centred(tiny, text, 13, 0, 0, WHITE);
  SUCCEED();
}

// Colours are read as 0xAABBGGRR, so 0xFF0000FF is red and 0x00FF0000 blue. The alpha byte has no
// effect: text in 0x00000000 still comes out as opaque black.
TEST(DrawText, ColourHasRedInTheLowestByteAndCoverageSuppliesAlpha) {
  const struct {
    const char* name;
    std::uint32_t colour;
    std::uint8_t red, green, blue;
  } cases[] = {
      {"black, alpha byte 0", 0x00000000, 0, 0, 0},
      {"red", 0xFF0000FF, 255, 0, 0},
      {"blue with alpha byte 0", 0x00FF0000, 0, 0, 255},
  };
  for (const auto& c : cases) {
    canvas::Pixmap pixmap = blank();
    draw_text_centred(pixmap, "一二", 20, 100, 10, c.colour);
    int opaque = 0;
    for (int i = 0; i < pixmap.width * pixmap.height; ++i) {
      const std::uint8_t* p = pixmap.pixels.data() + i * 4;
      // Only pixels that are fully covered hold the plain colour; at the edges it is scaled down
      // by the coverage.
      if (p[3] == 255) {
        ++opaque;
        EXPECT_EQ(p[0], c.red) << c.name;
        EXPECT_EQ(p[1], c.green) << c.name;
        EXPECT_EQ(p[2], c.blue) << c.name;
      }
      // Premultiplied: no channel exceeds the alpha.
      EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]) << c.name;
    }
    // Without enough opaque pixels the colour checks above would pass without having compared
    // anything.
    EXPECT_GT(opaque, 10) << c.name;
  }
}

// Every Chinese text the program draws, at the size it draws it.
TEST(DrawText, EveryChineseTextOfTheProgramHasRealGlyphs) {
  const struct {
    const char* text;
    float size;
  } cases[] = {
      {"努力干活！", 13},
      {"嗯？", 13},
      {"呜呜…出错了", 13},
      {"太棒了！", 13},
      {"任务完成！", 13},
      {"暗中使劲…", 13},
      {"准备就绪", 11},
      {"已切换：Zindle", 13},
      {"已切换：davo", 13},
      {"已切换：vaz", 13},
      {"复制配置", 11.5f},
      {"停止Hooks监听", 11.5f},
      {"恢复Hooks监听", 11.5f},
      {"关闭所有", 11.5f},
      {"关闭完成", 11.5f},
      {"通用", 11},
      {"推荐", 11},
      {"关于", 11},
      {"退出", 11},
      {"随机器启动", 11},
      {"程序启动时打开第一个宠物", 11},
      {"宠物使用顺序", 11},
      {"随机", 10.5f},
      {"循环", 10.5f},
      {"随机：每个新会话随机分配形象", 8.5f},
      {"循环：Zindle → davo → vaz", 8.5f},
  };
  for (const auto& c : cases) {
    const LaidOutText laid_out = layout_text(c.text, c.size);
    // A missing glyph may still be drawn as a box, which leaves ink, so the count is checked apart
    // from the ink.
    EXPECT_EQ(missing_glyph_count(laid_out), 0u) << c.text;
    canvas::Pixmap pixmap = blank(300, 40);
    draw_text(pixmap, laid_out, 150, 5, WHITE);
    // The first check asks for more than 10 inked pixels for every three bytes, the length of a
    // Chinese character in UTF-8: "嗯？" has 6 bytes and needs more than 20.
    const Ink ink = ink_of(pixmap);
    // Every character leaves some ink, and the ink spans about the layout's width.
    EXPECT_GT(ink.pixels, static_cast<int>(std::string_view(c.text).size() / 3 * 10)) << c.text;
    EXPECT_GT(ink.right - ink.left, laid_out.width * 0.8f) << c.text;
  }
}

TEST(LayoutText, CountsCharactersNoFontHasButNotInvisibleOnes) {
  EXPECT_EQ(missing_glyph_count(layout_text("\xF4\x8F\xBF\xBD", 13)), 1u);  // U+10FFFD, private use
  // The literal is split before "c" because c is a hex digit and would be read as part of the \x8B
  // escape.
  EXPECT_EQ(missing_glyph_count(layout_text("a\tb\xE2\x80\x8B"
                                            "c",
                                            13)),
            0u);  // tab, zero-width space
  EXPECT_EQ(missing_glyph_count(layout_text("", 13)), 0u);
}

// The four are the two layout_text calls, empty text included, and one each inside
// draw_text_centred and draw_text_left; draw_text reuses the layout it is given and adds none.
TEST(LayoutText, CountsEveryLayout) {
  // The counter also holds the layouts of tests that ran earlier in this process, so only the
  // difference is compared.
  const std::uint64_t before = text_layout_count();
  layout_text("嗯？", 13);
  canvas::Pixmap pixmap = blank();
  draw_text_centred(pixmap, "嗯？", 13, 100, 10, WHITE);
  draw_text_left(pixmap, "嗯？", 13, 10, 10, WHITE);
  draw_text(pixmap, layout_text("", 13), 100, 10, WHITE);
  EXPECT_EQ(text_layout_count() - before, 4u);
}

}  // namespace
}  // namespace zindle::text
