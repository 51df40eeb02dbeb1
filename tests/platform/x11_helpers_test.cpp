// The parts of the X11 backend that need no display: shapes, icon fitting, double-clicks,
// Xft.dpi and the autostart entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_internal.h"

namespace zindle::platform::x11 {
namespace {

// A frame from rows of characters: '.' transparent, '#' opaque, '+' alpha 1, '-' alpha 127,
// '=' alpha 128.
struct Frame {
  // Four bytes to a pixel, rows joined without padding, so a frame holds width x height x 4 bytes.
  std::vector<std::uint8_t> rgba;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The view borrows the vector's memory instead of copying it, so the Frame must outlive the view
  // and must not grow while one is in use.
  PixelView view() const { return {rgba.data(), width, height}; }
};

// Builds the pixels row by row and takes the width from the first row alone, so the rows of a
// picture have to be equally long. No rows at all give a 0 x 0 frame.
Frame frame_from(const std::vector<std::string>& rows) {
  Frame frame;
  frame.height = static_cast<std::int32_t>(rows.size());
  frame.width = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (const char c : row) {
      const std::uint8_t alpha = c == '#' ? 255 : c == '+' ? 1 : c == '-' ? 127 : c == '=' ? 128 : 0;
      // Writing the alpha into all four channels gives white premultiplied by that alpha, so a
      // channel cannot exceed its alpha. The shape tests depend on the alpha alone.
      frame.rgba.insert(frame.rgba.end(), {alpha, alpha, alpha, alpha});
    }
  }
  return frame;
}

// Without a compositor a pixel is shown or not: at least half covered, in its own colour
// (shown over black, the premultiplied one would darken every soft edge).
TEST(X11Pixels, CutOutWordsShowHalfCoveredPixelsInTheirOwnColourAndDropTheRest) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> rgba;  // premultiplied
    std::uint32_t word;
  };
  // The colour is recovered as channel x 255 / alpha, rounded. For {64, 32, 0, 128} that is 127.5
  // and 63.75, so 0x80 and 0x40. In the clamped row 255 x 255 / 128 would be about 508, which has
  // to stop at 0xFF instead of spilling into the neighbouring channel.
  const Case cases[] = {
      {"opaque", {255, 0, 0, 255}, 0xFFFF0000},
      {"half covered, rounded", {64, 32, 0, 128}, 0xFF804000},
      {"mostly covered", {200, 100, 50, 200}, 0xFFFF8040},
      {"just under half is dropped", {127, 127, 127, 127}, 0},
      {"faint halo is dropped", {10, 20, 30, 40}, 0},
      {"a channel above alpha is clamped", {255, 0, 0, 128}, 0xFFFF0000},
  };
  for (const Case& c : cases) {
    // The picture is one pixel wide but the buffer has two words. The second keeps its pattern
    // only if the conversion stops at the picture's width.
    std::vector<std::uint32_t> out(2, 0xDEADBEEF);
    to_cut_out_argb(PixelView{c.rgba.data(), 1, 1}, out.data(), 2);
    EXPECT_EQ(out[0], c.word) << c.name;
    EXPECT_EQ(out[1], 0xDEADBEEFu) << c.name << ": beyond the row";
  }
}

TEST(X11Pixels, CoverageBands) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::uint8_t min_alpha;
    std::vector<Band> bands;
  };
  // A band reads x, y, width, height, and bands come top to bottom, then left to right. Rows merge
  // only when they follow each other and have the same runs: in "##.." twice, then ".##." twice,
  // the first pair gives {0, 0, 2, 2} and the second {1, 2, 2, 2}. The ring's first and last rows
  // are alike but not adjacent, so they stay separate. In the last case alpha 127 falls outside
  // the shape and alpha 128 inside.
  const Case cases[] = {
      {"fully transparent", {"....", "...."}, ANY_COVERAGE, {}},
      {"fully opaque is one band", {"####", "####", "####"}, ANY_COVERAGE, {{0, 0, 4, 3}}},
      {"faintest alpha still counts", {".+.."}, ANY_COVERAGE, {{1, 0, 1, 1}}},
      {"two runs in a row", {"#..#"}, ANY_COVERAGE, {{0, 0, 1, 1}, {3, 0, 1, 1}}},
      {"equal rows merge, a change starts a band",
       {"##..", "##..", ".##.", ".##."},
       ANY_COVERAGE,
       {{0, 0, 2, 2}, {1, 2, 2, 2}}},
      {"a transparent row breaks a merge", {".##.", "....", ".##."}, ANY_COVERAGE, {{1, 0, 2, 1}, {1, 2, 2, 1}}},
      {"same count, other runs",
       {"#.#.", ".#.#"},
       ANY_COVERAGE,
       {{0, 0, 1, 1}, {2, 0, 1, 1}, {1, 1, 1, 1}, {3, 1, 1, 1}}},
      {"ring", {"###", "#.#", "###"}, ANY_COVERAGE, {{0, 0, 3, 1}, {0, 1, 1, 1}, {2, 1, 1, 1}, {0, 2, 3, 1}}},
      {"cut out: half coverage and more", {"+-=#.", "-==-+"}, CUT_OUT_MIN_ALPHA, {{2, 0, 2, 1}, {1, 1, 2, 1}}},
  };
  for (const Case& c : cases) {
    const Frame frame = frame_from(c.rows);
    EXPECT_EQ(coverage_bands(frame.view(), c.min_alpha), c.bands) << c.name;
  }
  // A default view has no pixels to point at and must give an empty shape, not a read through its
  // pointer.
  EXPECT_TRUE(coverage_bands(PixelView{}, ANY_COVERAGE).empty());
}

// These two read a pixel word laid out as 0xAARRGGBB, the layout fit_icon is expected to return.
std::uint32_t alpha_of(std::uint32_t argb) { return argb >> 24; }
std::uint32_t red_of(std::uint32_t argb) { return (argb >> 16) & 0xFF; }

TEST(X11Pixels, FitIconAveragesAreasInPremultipliedSpace) {
  // Left column opaque red, right column transparent red: halving gives half-covered red,
  // premultiplied, so red never exceeds alpha.
  TrayImage image{2, 2, {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0}};
  // Two of the four source pixels are opaque, so alpha is 2 x 255 / 4 = 127.5, rounded to 128, and
  // premultiplied red comes out the same. Averaging the raw red bytes would give 255 beside an
  // alpha of 128, which is no valid premultiplied pixel.
  const auto one = fit_icon(image, 1, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(alpha_of(one[0]), 128u);
  EXPECT_EQ(red_of(one[0]), 128u);

  // A 3 x 3 opaque image in 2 x 2: every output pixel is fully covered by opaque input.
  TrayImage opaque{3, 3, std::vector<std::uint8_t>(36, 255)};
  // Each output pixel covers 1.5 x 1.5 source pixels, so edge pixels count in part. If those
  // weights did not add up to the full area, an opaque icon would come out slightly see-through.
  for (const std::uint32_t pixel : fit_icon(opaque, 2, 2)) EXPECT_EQ(pixel, 0xFFFFFFFFu);
}

TEST(X11Pixels, FitIconKeepsTheAspectAndCentres) {
  TrayImage square{2, 2, std::vector<std::uint8_t>(16, 255)};
  // The height limits the scale to 1, so the 2 x 2 icon fills the middle two of four columns and
  // one transparent column is left on either side. Stretching would have filled all eight words.
  const auto wide = fit_icon(square, 4, 2);
  ASSERT_EQ(wide.size(), 8u);
  const std::vector<std::uint32_t> expected = {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0};
  EXPECT_EQ(wide, expected);
}

TEST(X11Pixels, FitIconRefusesUnusableInput) {
  // Fifteen bytes are one short of the 2 x 2 x 4 = 16 the size promises, so reading on would leave
  // the buffer. The next two lines cover a source without width and a target without width; each
  // gives an empty result.
  EXPECT_TRUE(fit_icon(TrayImage{2, 2, std::vector<std::uint8_t>(15, 255)}, 4, 4).empty());
  EXPECT_TRUE(fit_icon(TrayImage{0, 2, {}}, 4, 4).empty());
  EXPECT_TRUE(fit_icon(TrayImage{1, 1, {1, 2, 3, 4}}, 0, 4).empty());
}

TEST(X11Pixels, StatusItemPixmapsAreStraightArgbInNetworkOrder) {
  // Half-transparent orange, and a transparent pixel whose colour must not leak.
  const TrayImage image{2, 1, {255, 128, 0, 128, 9, 9, 9, 0}};
  const auto pixmap = status_item_pixmap(image, 2);
  // The pixmap is square, size x size x 4 bytes, even though the source is 2 x 1. The source fits
  // at scale 1 and is expected in the top row, so the checks below look at the first eight bytes.
  ASSERT_EQ(pixmap.size(), 2u * 2 * 4);
  const std::vector<std::uint8_t> top_left(pixmap.begin(), pixmap.begin() + 4);
  // Green tests the rounding: premultiplied, 128 x 128 / 255 is 64, and 64 x 255 / 128 gives
  // 127.5, which rounds back to 128.
  EXPECT_EQ(top_left, (std::vector<std::uint8_t>{128, 255, 128, 0})) << "A, R, G, B; the colour unpremultiplied";
  const std::vector<std::uint8_t> top_right(pixmap.begin() + 4, pixmap.begin() + 8);
  EXPECT_EQ(top_right, (std::vector<std::uint8_t>{0, 0, 0, 0})) << "a transparent pixel is 0 throughout";
  EXPECT_EQ(status_item_pixmap(image, 22).size(), 22u * 22 * 4);
  EXPECT_TRUE(status_item_pixmap(image, 0).empty());
}

TEST(X11Tray, DoubleClicks) {
  struct Press {
    MouseButton button;
    unsigned long time;
    bool double_click;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  // The limit of 400 ms is inclusive. In the third-press case the last two presses are just 100 ms
  // apart, yet the answer is false, because a completed double-click uses up the press before it.
  // Across the wrap, 0x10 minus 0xFFFFFF00 in 32 bits is 0x110, or 272 ms; unsigned long may have
  // 64 bits, where a plain subtraction would give a huge gap.
  const Case cases[] = {
      {"400 ms apart", {{MouseButton::Left, 1000, false}, {MouseButton::Left, 1400, true}}},
      {"401 ms apart", {{MouseButton::Left, 1000, false}, {MouseButton::Left, 1401, false}}},
      {"other button", {{MouseButton::Left, 1000, false}, {MouseButton::Right, 1100, false}}},
      {"a third press starts afresh",
       {{MouseButton::Left, 1000, false}, {MouseButton::Left, 1100, true}, {MouseButton::Left, 1200, false}}},
      {"across the 32-bit wrap of server time",
       {{MouseButton::Right, 0xFFFFFF00ul, false}, {MouseButton::Right, 0x10ul, true}}},
  };
  for (const Case& c : cases) {
    // is_double_click reads the history and also updates it, so the presses must go in order, and
    // each case needs a fresh one so that its first press has no predecessor.
    PressHistory history;
    for (const Press& press : c.presses) {
      EXPECT_EQ(is_double_click(history, press.button, press.time), press.double_click)
          << c.name << " at " << press.time;
    }
  }
}

TEST(X11Scale, DpiFromResources) {
  struct Case {
    const char* resources;
    std::optional<double> dpi;
  };
  // The value may follow a tab or a space and may stand between other resources. Text that is no
  // number, zero and negative values count as no setting, so a caller does not get a scale of zero
  // or below.
  const Case cases[] = {
      {"Xft.dpi:\t144\n", 144.0},
      {"Xcursor.size: 24\nXft.dpi: 120.5\nXft.antialias: 1\n", 120.5},
      {"*dpi: 192\n", 192.0},  // a wildcard entry matches too
      {"Xft.antialias: 1\n", std::nullopt},
      {"Xft.dpi: zero\n", std::nullopt},
      {"Xft.dpi: -96\n", std::nullopt},
      {"Xft.dpi: 0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dpi_from_resources(c.resources), c.dpi) << c.resources;
  // Xlib hands out a null resource string when the server has none, so null has to mean "no
  // setting" like the empty string.
  EXPECT_EQ(dpi_from_resources(nullptr), std::nullopt);
}

TEST(X11Autostart, ExecValueQuotesAndEscapes) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping meet here. Inside the quotes a double quote, backtick, dollar sign or
  // backslash gets a backslash; then the desktop file's string rules double each backslash. A
  // quote thus ends up behind two backslashes, and one backslash becomes four. A percent sign is
  // doubled because Exec uses it for field codes, and a line feed must become \n or it would end
  // the entry's line.
  const Case cases[] = {
      {"/usr/bin/zindle", "\"/usr/bin/zindle\""},
      {"/opt/my apps/zindle", "\"/opt/my apps/zindle\""},
      {"/a\"b`c$d/zindle", "\"/a\\\\\"b\\\\`c\\\\$d/zindle\""},
      {"/odd\\dir/zindle", "\"/odd\\\\\\\\dir/zindle\""},  // four backslashes in the file
      {"/100%/zindle", "\"/100%%/zindle\""},
      {"/line\nbreak", "\"/line\\nbreak\""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_value(c.path), c.exec) << c.path;
}

TEST(X11Autostart, EntryRunsExactlyThisExecutable) {
  const std::string exec = desktop_exec_value("/usr/bin/zindle");
  struct Case {
    const char* name;
    std::string contents;
    bool runs;
  };
  // The value must equal the quoted form as a whole: the bare path and an extra argument both read
  // as false. The group matters too, since an Exec under a Desktop Action says nothing about what
  // starts at login. Appending Hidden=true works because the generated entry ends with a line feed
  // inside its main group.
  const Case cases[] = {
      {"our own entry", autostart_entry(exec), true},
      {"spaces around the equals sign", "[Desktop Entry]\nExec = " + exec + "\n", true},
      {"another path", autostart_entry(desktop_exec_value("/old/place/zindle")), false},
      {"unquoted path", "[Desktop Entry]\nExec=/usr/bin/zindle\n", false},
      {"with an argument", "[Desktop Entry]\nExec=" + exec + " --flag\n", false},
      {"hidden by the desktop", autostart_entry(exec) + "Hidden=true\n", false},
      {"Exec of another group", "[Desktop Action x]\nExec=" + exec + "\n[Desktop Entry]\nType=Application\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(autostart_entry_runs(c.contents, exec), c.runs) << c.name;
}

// The switch itself, on a private config folder: on writes the entry, off removes it, and an
// entry for another executable reads as off and is replaced when switched on.
TEST(X11Autostart, SwitchWritesAndRemovesTheEntry) {
  // The process id keeps test runs at the same time apart; the removal that follows clears what an
  // earlier process with the same id may have left.
  const auto folder = std::filesystem::temp_directory_path() / ("zindle-autostart-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned. After that the pointer
  // serves only to tell whether the variable was set.
  const std::string saved = previous ? previous : "";
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  const auto entry = folder / "autostart" / "zindle.desktop";

  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(set_autostart(true));
  EXPECT_TRUE(autostart_enabled());
  // The switch registers the running executable, which here is the test binary itself, so the
  // expected value comes from /proc/self/exe and not from a fixed path.
  const std::string exec = desktop_exec_value(std::filesystem::read_symlink("/proc/self/exe").string());
  std::ifstream written(entry);
  const std::string contents((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  // The line feeds on both sides pin the whole line, so an added argument or a longer key ending
  // in Exec would not match.
  EXPECT_NE(contents.find("\nExec=" + exec + "\n"), std::string::npos) << contents;

  EXPECT_TRUE(set_autostart(false));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(autostart_enabled());

  // Writes into the autostart folder that the first switch-on created, since ofstream makes no
  // folders. The temporary stream is closed at the end of the statement, so the next check reads
  // the full entry.
  std::ofstream(entry) << autostart_entry(desktop_exec_value("/old/place/zindle"));
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(set_autostart(true));
  EXPECT_TRUE(autostart_enabled());

  // An unset variable is unset again instead of being left empty. The checks above are all EXPECT,
  // so a failed one still gets this far and the environment is restored.
  if (previous) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(folder);
}

// A stand-in xdg-open on PATH records what it was given: the address must arrive as one
// argument, untouched by any shell, and none of our other descriptors may reach it.
TEST(X11Desktop, OpenUrlHandsTheAddressToXdgOpenAlone) {
  const auto folder = std::filesystem::temp_directory_path() / ("zindle-open-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const int inheritable = dup(STDOUT_FILENO);  // dup leaves close-on-exec off
  ASSERT_GE(inheritable, 0);
  const auto report = folder / "report";
  {
    // The block closes the stream before the script is used: its text is flushed, and Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream script(folder / "xdg-open");
    // The script writes the argument count, the first argument and, if the descriptor is open in
    // its own process, the word "leaked". It writes to another name and renames the result at the
    // end, so a report that exists is complete.
    script << "#!/bin/sh\n"
           << "{ echo \"$#\"; echo \"$1\"; [ -e /proc/$$/fd/" << inheritable << " ] && echo leaked; } > '"
           << (folder / "partial").string() << "'\n"
           << "mv '" << (folder / "partial").string() << "' '" << report.string() << "'\n";
  }
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (folder.string() + ":" + saved_path).c_str(), 1);

  // A space, an ampersand, a command substitution and a semicolon: a shell would split or run each
  // of these, so equality below shows that none saw the address.
  const std::string url = "https://example.com/a b?x=1&y=$(touch pwned);echo";
  EXPECT_TRUE(open_url(url));
  // The script runs in a process of its own, so its report is awaited for at most 500 x 10 ms = 5
  // s. If it never comes, the reads below give empty strings and the count check fails.
  for (int i = 0; i < 500 && !std::filesystem::exists(report); ++i) usleep(10'000);
  std::ifstream in(report);
  std::string count, argument, leak;
  std::getline(in, count);
  std::getline(in, argument);
  std::getline(in, leak);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, url);
  EXPECT_EQ(leak, "");

  EXPECT_FALSE(open_url(""));
  EXPECT_FALSE(open_url("--help"));  // xdg-open would take it for an option

  setenv("PATH", saved_path.c_str(), 1);
  close(inheritable);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zindle::platform::x11
