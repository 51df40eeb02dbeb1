// Windows text backend: DirectWrite lays out (with its own font fallback) and
// rasterises each glyph through IDWriteGlyphRunAnalysis.
//
// The layout's glyph runs are collected once, when the text is laid out, by a text
// renderer that only records them; drawing then needs no DirectWrite layout call.
// Every line is LINE_HEIGHT_FACTOR x size tall with its baseline at 0.8 of that, which
// is where Microsoft YaHei's own ascent and descent put it.
#include <windows.h>

#include <dwrite.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "text/text_backend.h"

namespace zindle::text {

namespace {

using backend::GlyphImage;
using backend::GlyphKey;

constexpr float BASELINE_FACTOR = 0.8f;
constexpr const wchar_t* FONT_LOCALE = L"zh-cn";
// Far wider than any text; with wrapping off only line breaks end a line.
constexpr float UNLIMITED = 1.0e6f;

struct FontSystem {
  IDWriteFactory* factory = nullptr;
  std::vector<IDWriteFontFace*> faces;  // every face a layout used; kept for the process
  std::map<IDWriteFontFace*, std::uint32_t> face_index;
};

std::mutex font_system_mutex;

FontSystem* create_font_system() {
  auto* system = new FontSystem;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(&system->factory)))) {
    system->factory = nullptr;
    std::fputs("zindle: DirectWrite is not available; text will not be shown\n", stderr);
  }
  return system;
}

// The process's font system, created on first use; lives until the process ends.
FontSystem& font_system() {
  static FontSystem* const system = create_font_system();
  return *system;
}

std::uint32_t index_of_face(FontSystem& system, IDWriteFontFace* face) {
  if (auto found = system.face_index.find(face); found != system.face_index.end()) {
    return found->second;
  }
  face->AddRef();
  const auto index = static_cast<std::uint32_t>(system.faces.size());
  system.faces.push_back(face);
  system.face_index.emplace(face, index);
  return index;
}

// Controls and format characters that no font maps are simply not shown.
bool is_invisible(wchar_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x00AD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// A text renderer that records the glyph runs of a layout instead of drawing them.
class GlyphRecorder final : public IDWriteTextRenderer {
 public:
  GlyphRecorder(FontSystem& system, TextLayout& layout) : system_(system), layout_(layout) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWritePixelSnapping) || id == __uuidof(IDWriteTextRenderer)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the stack for one Draw call.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, WINBOOL* disabled) override {
    *disabled = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
    *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixels_per_dip) override {
    *pixels_per_dip = 1.0f;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT origin_x, FLOAT origin_y, DWRITE_MEASURING_MODE,
                                         const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* description,
                                         IUnknown*) override {
    const std::uint32_t font = index_of_face(system_, run->fontFace);
    const bool right_to_left = (run->bidiLevel & 1) != 0;
    float pen = 0.0f;
    for (UINT32 i = 0; i < run->glyphCount; ++i) {
      const float advance = run->glyphAdvances != nullptr ? run->glyphAdvances[i] : 0.0f;
      const DWRITE_GLYPH_OFFSET offset =
          run->glyphOffsets != nullptr ? run->glyphOffsets[i] : DWRITE_GLYPH_OFFSET{0, 0};
      const float x =
          right_to_left ? origin_x - pen - advance - offset.advanceOffset : origin_x + pen + offset.advanceOffset;
      pen += advance;
      if (run->glyphIndices[i] == 0) {
        if (is_invisible(first_char_of_glyph(description, i))) {
          continue;
        }
        ++layout_.missing;
      }
      layout_.glyphs.push_back(TextLayout::Glyph{font, run->glyphIndices[i], x, origin_y - offset.ascenderOffset});
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, WINBOOL, WINBOOL,
                                             IUnknown*) override {
    return S_OK;
  }

 private:
  // The first character of the cluster that the run's glyph `glyph` belongs to.
  static wchar_t first_char_of_glyph(const DWRITE_GLYPH_RUN_DESCRIPTION* description, UINT32 glyph) {
    if (description == nullptr || description->clusterMap == nullptr) {
      return L'?';
    }
    for (UINT32 c = 0; c < description->stringLength; ++c) {
      if (description->clusterMap[c] >= glyph) {
        return description->string[c];
      }
    }
    return L'?';
  }

  FontSystem& system_;
  TextLayout& layout_;
};

template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object != nullptr) {
      object->Release();
    }
  }
};

}  // namespace

namespace backend {

LaidOutText layout(std::string_view text, float size) {
  FontSystem& system = font_system();
  const std::lock_guard lock(font_system_mutex);
  if (system.factory == nullptr) {
    return {};
  }
  Released<IDWriteTextFormat> format;
  if (FAILED(system.factory->CreateTextFormat(utf16_from_utf8(FONT_FAMILY).c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                              DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size, FONT_LOCALE,
                                              &format.object))) {
    return {};
  }
  const float line_height = size * LINE_HEIGHT_FACTOR;
  format.object->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  format.object->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, line_height, line_height * BASELINE_FACTOR);
  const std::wstring wide = utf16_from_utf8(text);
  Released<IDWriteTextLayout> text_layout;
  if (FAILED(system.factory->CreateTextLayout(wide.data(), static_cast<UINT32>(wide.size()), format.object, UNLIMITED,
                                              UNLIMITED, &text_layout.object))) {
    return {};
  }
  DWRITE_TEXT_METRICS metrics{};
  if (FAILED(text_layout.object->GetMetrics(&metrics))) {
    return {};
  }
  auto layout = std::make_shared<TextLayout>();
  layout->size = size;
  GlyphRecorder recorder(system, *layout);
  if (FAILED(text_layout.object->Draw(nullptr, &recorder, 0.0f, 0.0f))) {
    return {};
  }
  return LaidOutText{std::move(layout), metrics.widthIncludingTrailingWhitespace};
}

std::unique_lock<std::mutex> lock_font_system() {
  font_system();
  return std::unique_lock(font_system_mutex);
}

std::optional<GlyphImage> render_glyph(const GlyphKey& key) {
  FontSystem& system = font_system();
  const auto index = static_cast<UINT16>(key.id);
  const FLOAT advance = 0.0f;
  const DWRITE_GLYPH_RUN run{system.faces[key.font], key.size, 1, &index, &advance, nullptr, FALSE, 0};
  Released<IDWriteGlyphRunAnalysis> analysis;
  // Natural symmetric rendering is anti-aliased in both directions; its three-per-pixel
  // texture is averaged to one coverage value.
  if (FAILED(system.factory->CreateGlyphRunAnalysis(
          &run, 1.0f, nullptr, DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, DWRITE_MEASURING_MODE_NATURAL,
          static_cast<float>(key.subpixel) / SUBPIXEL_STEPS, 0.0f, &analysis.object))) {
    return std::nullopt;
  }
  RECT bounds{};
  if (FAILED(analysis.object->GetAlphaTextureBounds(DWRITE_TEXTURE_CLEARTYPE_3x1, &bounds)) ||
      bounds.right <= bounds.left || bounds.bottom <= bounds.top) {
    return std::nullopt;
  }
  GlyphImage image{bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, {}};
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.rows;
  std::vector<BYTE> texture(pixels * 3);
  if (FAILED(analysis.object->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &bounds, texture.data(),
                                                 static_cast<UINT32>(texture.size())))) {
    return std::nullopt;
  }
  image.coverage.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    image.coverage[i] = static_cast<std::uint8_t>((texture[i * 3] + texture[i * 3 + 1] + texture[i * 3 + 2]) / 3);
  }
  return image;
}

}  // namespace backend

}  // namespace zindle::text
