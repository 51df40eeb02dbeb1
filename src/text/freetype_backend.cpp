// Linux text backend: fontconfig finds the fonts, HarfBuzz shapes, FreeType rasterises.
//
// Line geometry: every line's box is LINE_HEIGHT_FACTOR x size tall, and its baseline
// sits where the primary font's ascent plus descent, centred in the box, puts it:
// box top + (line height - (ascent + descent)) / 2 + ascent. The primary font's metrics
// are used for every line so that a line's position does not depend on which fallback
// fonts its characters happen to need.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "text/text_backend.h"

namespace zindle::text {

namespace {

using backend::GlyphImage;
using backend::GlyphKey;

constexpr const char* FONT_LANGUAGE = "zh-cn";
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;

// FreeType and HarfBuzz sizes here are in 1/64 pixel.
FT_F26Dot6 size_64(float size) { return static_cast<FT_F26Dot6>(std::lround(size * 64.0f)); }

struct Font {
  std::string file;
  int index = 0;
  const FcCharSet* charset = nullptr;  // owned by the font system's sorted set
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  bool failed = false;
};

struct FontSystem {
  FT_Library library = nullptr;
  FcFontSet* sorted = nullptr;  // kept for the process: the fonts' charsets live in it
  std::vector<Font> fonts;
  hb_buffer_t* buffer = nullptr;
  hb_language_t language = nullptr;
  bool warned_missing = false;
};

std::mutex font_system_mutex;

std::vector<Font> fonts_of(const FcFontSet* sorted) {
  std::vector<Font> fonts;
  for (int i = 0; sorted != nullptr && i < sorted->nfont; ++i) {
    FcPattern* pattern = sorted->fonts[i];
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    FcBool outline = FcTrue;
    int index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) != FcResultMatch) {
      continue;
    }
    FcPatternGetBool(pattern, FC_OUTLINE, 0, &outline);
    if (!outline) {
      continue;  // bitmap-only fonts cannot be rendered at the sizes we ask for
    }
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);  // the face inside a .ttc collection
    fonts.push_back(Font{reinterpret_cast<const char*>(file), index, charset});
  }
  return fonts;
}

FontSystem* create_font_system() {
  auto* system = new FontSystem;
  if (FT_Init_FreeType(&system->library) != 0) {
    system->library = nullptr;
  }
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(FONT_FAMILY));
  // Without the language Noto's CJK families put their Japanese variant first.
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(FONT_LANGUAGE));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  system->sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  system->fonts = fonts_of(system->sorted);
  system->buffer = hb_buffer_create();
  system->language = hb_language_from_string(FONT_LANGUAGE, -1);
  if (system->fonts.empty() || system->library == nullptr) {
    std::fputs("zindle: no usable fonts found; text will not be shown\n", stderr);
  }
  return system;
}

// The process's font system, created on first use; lives until the process ends.
FontSystem& font_system() {
  static FontSystem* const system = create_font_system();
  return *system;
}

// Opens the font's face and shaper on first use; false if the file cannot be used.
bool open_font(FontSystem& system, Font& font) {
  if (font.shaper != nullptr) {
    return true;
  }
  if (font.failed || system.library == nullptr) {
    return false;
  }
  if (FT_New_Face(system.library, font.file.c_str(), font.index, &font.face) != 0) {
    font.failed = true;
    return false;
  }
  hb_face_t* face = hb_ft_face_create_referenced(font.face);
  font.shaper = hb_font_create(face);
  hb_face_destroy(face);
  return true;
}

bool has_char(const Font& font, hb_codepoint_t codepoint) {
  return FcCharSetHasChar(font.charset, codepoint) == FcTrue;
}

bool is_invisible(hb_codepoint_t codepoint) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), codepoint)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR: return true;
    default: return false;
  }
}

bool is_mark(hb_codepoint_t codepoint) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), codepoint)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT: return true;
    default: return false;
  }
}

// The first usable font of the sorted set that has the character. Marks and joiners
// stay with the previous character's font so that they combine with it. Nothing when
// no font is usable at all.
std::optional<std::uint32_t> choose_font(FontSystem& system, hb_codepoint_t codepoint,
                                         std::optional<std::uint32_t> previous) {
  if (previous && is_mark(codepoint) && has_char(system.fonts[*previous], codepoint)) {
    return previous;
  }
  std::optional<std::uint32_t> first_usable;
  for (std::uint32_t i = 0; i < system.fonts.size(); ++i) {
    Font& font = system.fonts[i];
    const bool covers = has_char(font, codepoint);
    if ((covers || !first_usable) && open_font(system, font)) {
      if (covers) {
        return i;
      }
      first_usable = i;
    }
  }
  return previous ? previous : first_usable;
}

// Ascent and descent (both positive, pixels) of the first usable font.
std::pair<float, float> primary_metrics(FontSystem& system, int scale) {
  for (Font& font : system.fonts) {
    if (open_font(system, font)) {
      hb_font_set_scale(font.shaper, scale, scale);
      hb_font_extents_t extents{};
      hb_font_get_h_extents(font.shaper, &extents);
      return {extents.ascender / 64.0f, -extents.descender / 64.0f};
    }
  }
  return {scale / 64.0f * 0.8f, scale / 64.0f * 0.2f};
}

struct Run {
  std::uint32_t font;
  unsigned start;   // byte offset in the line
  unsigned length;  // bytes
};

struct LineChars {
  std::vector<unsigned> offsets;  // byte offset of each character, ascending
  std::vector<hb_codepoint_t> codepoints;

  hb_codepoint_t at(unsigned offset) const {
    const auto found = std::lower_bound(offsets.begin(), offsets.end(), offset);
    return found == offsets.end() ? 0 : codepoints[static_cast<std::size_t>(found - offsets.begin())];
  }
};

// Splits one line into runs of characters that use the same font.
std::vector<Run> runs_of(FontSystem& system, std::string_view line, LineChars& line_chars) {
  hb_buffer_t* buffer = system.buffer;
  hb_buffer_reset(buffer);
  hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), 0, -1);
  unsigned count = 0;
  const hb_glyph_info_t* chars = hb_buffer_get_glyph_infos(buffer, &count);
  std::vector<Run> runs;
  std::optional<std::uint32_t> previous;
  for (unsigned i = 0; i < count; ++i) {
    const std::optional<std::uint32_t> font = choose_font(system, chars[i].codepoint, previous);
    if (!font) {
      return {};
    }
    if (runs.empty() || runs.back().font != *font) {
      runs.push_back(Run{*font, chars[i].cluster, 0});
    }
    previous = font;
    line_chars.offsets.push_back(chars[i].cluster);
    line_chars.codepoints.push_back(chars[i].codepoint);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const unsigned end = i + 1 < runs.size() ? runs[i + 1].start : static_cast<unsigned>(line.size());
    runs[i].length = end - runs[i].start;
  }
  return runs;
}

// Shapes one line with its baseline at `baseline` below the layout's top; returns the
// line's width.
float shape_line(FontSystem& system, std::string_view line, float baseline, TextLayout& layout) {
  const int scale = static_cast<int>(size_64(layout.size));
  std::int32_t pen_64 = 0;
  hb_buffer_t* buffer = system.buffer;
  LineChars line_chars;
  for (const Run& run : runs_of(system, line, line_chars)) {
    Font& font = system.fonts[run.font];
    hb_font_set_scale(font.shaper, scale, scale);
    hb_buffer_reset(buffer);
    hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), run.start, static_cast<int>(run.length));
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_language(buffer, system.language);
    hb_shape(font.shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      if (infos[i].codepoint == 0) {
        // Controls and format characters that no font maps are simply not shown.
        if (is_invisible(line_chars.at(infos[i].cluster))) {
          pen_64 += positions[i].x_advance;
          continue;
        }
        ++layout.missing;
      }
      layout.glyphs.push_back(TextLayout::Glyph{run.font, infos[i].codepoint, (pen_64 + positions[i].x_offset) / 64.0f,
                                                baseline - positions[i].y_offset / 64.0f});
      pen_64 += positions[i].x_advance;
    }
  }
  return pen_64 / 64.0f;
}

// Length of the mandatory line break at `i` (CR LF, LF, VT, FF, CR, NEL, LS, PS), or 0.
std::size_t line_break_at(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("\r\n")) {
    return 2;
  }
  if (rest[0] == '\n' || rest[0] == '\v' || rest[0] == '\f' || rest[0] == '\r') {
    return 1;
  }
  if (rest.starts_with("\xC2\x85")) {
    return 2;
  }
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
    return 3;
  }
  return 0;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t length = line_break_at(text, i); length > 0) {
      lines.push_back(text.substr(start, i - start));
      i += length;
      start = i;
    } else {
      ++i;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

namespace backend {

LaidOutText layout(std::string_view text, float size) {
  FontSystem& system = font_system();
  const std::lock_guard lock(font_system_mutex);
  auto layout = std::make_shared<TextLayout>();
  layout->size = size;
  const float line_height = size * LINE_HEIGHT_FACTOR;
  const auto [ascent, descent] = primary_metrics(system, static_cast<int>(size_64(size)));
  const float baseline_in_box = (line_height - (ascent + descent)) / 2.0f + ascent;
  float width = 0.0f;
  float line_top = 0.0f;
  for (std::string_view line : lines_of(text)) {
    width = std::max(width, shape_line(system, line, line_top + baseline_in_box, *layout));
    line_top += line_height;
  }
  if (layout->missing > 0 && !system.warned_missing) {
    system.warned_missing = true;
    std::fputs(
        "zindle: some characters have no glyph in any installed font; Chinese text needs "
        "a CJK font such as fonts-wqy-microhei\n",
        stderr);
  }
  return LaidOutText{std::move(layout), width};
}

std::unique_lock<std::mutex> lock_font_system() {
  font_system();
  return std::unique_lock(font_system_mutex);
}

std::optional<GlyphImage> render_glyph(const GlyphKey& key) {
  FontSystem& system = font_system();
  Font& font = system.fonts[key.font];
  if (!open_font(system, font) || FT_Set_Char_Size(font.face, 0, size_64(key.size), 72, 72) != 0 ||
      FT_Load_Glyph(font.face, key.id, LOAD_FLAGS) != 0) {
    return std::nullopt;
  }
  FT_GlyphSlot slot = font.face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
    return std::nullopt;
  }
  FT_Outline_Translate(&slot->outline, key.subpixel * 64 / SUBPIXEL_STEPS, 0);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY ||
      slot->bitmap.width == 0 || slot->bitmap.rows == 0) {
    return std::nullopt;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  GlyphImage image{
      slot->bitmap_left, -slot->bitmap_top, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), {}};
  image.coverage.resize(static_cast<std::size_t>(image.width) * image.rows);
  for (int row = 0; row < image.rows; ++row) {
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::copy(source, source + image.width, image.coverage.begin() + static_cast<std::ptrdiff_t>(row) * image.width);
  }
  return image;
}

}  // namespace backend

}  // namespace zindle::text
