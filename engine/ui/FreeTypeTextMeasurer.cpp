/*
 * Measures and renders single characters through FreeType or, where its header is absent at
 * compile time, compiles a second set of definitions in which Open yields null. One font face
 * serves every call, and since a face has one active size, each load first goes through SetSize.
 * Results are cached per whole pixel size; the measuring calls then scale them to the exact size
 * asked for, while Glyph hands out the bitmap unscaled.
 */
#include "engine/ui/FreeTypeTextMeasurer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <unordered_map>

#include "engine/Log.h"

#if __has_include(<ft2build.h>)
#define ENGINE_UI_HAVE_FREETYPE 1
#include <ft2build.h>
#include FT_FREETYPE_H
#else
#define ENGINE_UI_HAVE_FREETYPE 0
#endif

namespace engine::ui {

#if ENGINE_UI_HAVE_FREETYPE
struct FreeTypeTextMeasurer::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // Zero means no size has been set yet. PixelSize gives at least 1, so the first SetSize always
  // reaches FreeType.
  unsigned currentSize = 0;
  // key: size << 32 | code point
  std::unordered_map<uint64_t, float> advances;
  std::unordered_map<unsigned, float> lineHeights;
  std::unordered_map<unsigned, float> ascenders;
  std::unordered_map<uint64_t, GlyphBitmap> glyphs;

  // The face belongs to the library, so it goes first. Either may be null when Open gave up
  // halfway.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  // Skips the FreeType call when the size is already active. On failure currentSize keeps its old
  // value, so a later call tries again.
  bool SetSize(unsigned px) {
    if (px == currentSize) return true;
    if (FT_Set_Pixel_Sizes(face, 0, px) != 0) return false;
    currentSize = px;
    return true;
  }
};

namespace {
// Sizes are whole pixels in 1..1024 so the cache stays small and FreeType gets sane input.
unsigned PixelSize(float fontSize) {
  // Non-finite values are caught before lround, which has no defined result for them.
  if (!std::isfinite(fontSize) || fontSize < 1.0f) return 1;
  if (fontSize > 1024.0f) return 1024;
  return static_cast<unsigned>(std::lround(fontSize));
}
}  // namespace

bool FreeTypeTextMeasurer::Available() { return true; }

// An early return destroys m, and the Impl destructor then frees whatever had been started.
std::unique_ptr<FreeTypeTextMeasurer> FreeTypeTextMeasurer::Open(const std::string& fontPath) {
  std::unique_ptr<FreeTypeTextMeasurer> m(new FreeTypeTextMeasurer());
  m->impl_ = std::make_unique<Impl>();
  if (FT_Init_FreeType(&m->impl_->lib) != 0) {
    LogError("FreeType could not start");
    return nullptr;
  }
  if (FT_New_Face(m->impl_->lib, fontPath.c_str(), 0, &m->impl_->face) != 0) {
    LogError("font could not be opened: " + fontPath);
    return nullptr;
  }
  return m;
}

float FreeTypeTextMeasurer::Advance(char32_t cp, float fontSize) {
  if (cp == U'\n' || cp == U'\r') return 0.0f;
  unsigned px = PixelSize(fontSize);
  uint64_t key = (static_cast<uint64_t>(px) << 32) | cp;
  auto it = impl_->advances.find(key);
  // Brings the whole-pixel value back to the exact size: 12.5 is measured at 13 pixels and scaled
  // by 12.5 / 13, and 2048 is measured at 1024 and doubled.
  float scale = fontSize / static_cast<float>(px);
  if (it != impl_->advances.end()) return it->second * scale;
  float adv = 0.0f;
  // FreeType gives the advance in 1/64 pixel, so 832 means 13 pixels. When the load fails the zero
  // is cached as well, and the character is not tried again.
  if (impl_->SetSize(px) && FT_Load_Char(impl_->face, cp, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
    adv = static_cast<float>(impl_->face->glyph->advance.x) / 64.0f;
  impl_->advances.emplace(key, adv);
  return adv * scale;
}

float FreeTypeTextMeasurer::LineHeight(float fontSize) {
  unsigned px = PixelSize(fontSize);
  float scale = fontSize / static_cast<float>(px);
  auto it = impl_->lineHeights.find(px);
  if (it != impl_->lineHeights.end()) return it->second * scale;
  // The pixel size itself is the height when the face cannot supply its metrics.
  float h = static_cast<float>(px);
  if (impl_->SetSize(px) && impl_->face->size) h = static_cast<float>(impl_->face->size->metrics.height) / 64.0f;
  impl_->lineHeights.emplace(px, h);
  return h * scale;
}

float FreeTypeTextMeasurer::Ascender(float fontSize) {
  unsigned px = PixelSize(fontSize);
  float scale = fontSize / static_cast<float>(px);
  auto it = impl_->ascenders.find(px);
  if (it != impl_->ascenders.end()) return it->second * scale;
  // Fallback when the face has no metrics: 0.8 of the size, as in the build without FreeType.
  float a = static_cast<float>(px) * 0.8f;
  if (impl_->SetSize(px) && impl_->face->size) a = static_cast<float>(impl_->face->size->metrics.ascender) / 64.0f;
  impl_->ascenders.emplace(px, a);
  return a * scale;
}

const GlyphBitmap& FreeTypeTextMeasurer::Glyph(char32_t cp, float fontSize) {
  unsigned px = PixelSize(fontSize);
  uint64_t key = (static_cast<uint64_t>(px) << 32) | cp;
  auto it = impl_->glyphs.find(key);
  if (it != impl_->glyphs.end()) return it->second;
  // Stays empty when loading fails or the bitmap is refused, and is cached all the same, so the
  // work is not repeated.
  GlyphBitmap g;
  if (impl_->SetSize(px) && FT_Load_Char(impl_->face, cp, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = impl_->face->glyph;
    // The slot belongs to the face and the next load overwrites it, hence the copy of the pixels
    // below.
    const FT_Bitmap& bm = slot->bitmap;
    // Only 8-bit grey bitmaps of a sane size are kept; the pitch may be padded or negative.
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer && w > 0 && h > 0 && w <= 4096 && h <= 4096 &&
        std::abs(bm.pitch) >= w) {
      g.width = w;
      g.height = h;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.coverage.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
      for (int y = 0; y < h; ++y) {
        // With a negative pitch the bottom row comes first in memory. For 3 rows and pitch -16,
        // row 0 is read at offset 32 and row 2 at offset 0, so coverage still runs top-down.
        const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch
                                                 : bm.buffer + static_cast<ptrdiff_t>(h - 1 - y) * -bm.pitch;
        std::copy(row, row + w, g.coverage.begin() + static_cast<ptrdiff_t>(y) * w);
      }
    }
  }
  // Texts with many different characters and sizes would grow the cache for ever: start over
  // when it is full.
  constexpr size_t kMaxGlyphs = 4096;
  // Clearing comes before the insert, so the new entry survives; references handed out earlier do
  // not.
  if (impl_->glyphs.size() >= kMaxGlyphs) impl_->glyphs.clear();
  return impl_->glyphs.emplace(key, std::move(g)).first->second;
}

unsigned FreeTypeTextMeasurer::GlyphPixelSize(float fontSize) { return PixelSize(fontSize); }

#else
struct FreeTypeTextMeasurer::Impl {};
float FreeTypeTextMeasurer::Ascender(float fontSize) { return fontSize * 0.8f; }
// The bitmap is static so that the returned reference stays valid.
const GlyphBitmap& FreeTypeTextMeasurer::Glyph(char32_t, float) {
  static const GlyphBitmap kNone;
  return kNone;
}
unsigned FreeTypeTextMeasurer::GlyphPixelSize(float fontSize) {
  if (!std::isfinite(fontSize) || fontSize < 1.0f) return 1;
  return fontSize > 1024.0f ? 1024u : static_cast<unsigned>(std::lround(fontSize));
}
bool FreeTypeTextMeasurer::Available() { return false; }
// The constructor is private and this is the way to an instance, so callers must handle null here.
std::unique_ptr<FreeTypeTextMeasurer> FreeTypeTextMeasurer::Open(const std::string& fontPath) {
  LogError("this build has no FreeType; cannot open font " + fontPath);
  return nullptr;
}
float FreeTypeTextMeasurer::Advance(char32_t, float) { return 0.0f; }
float FreeTypeTextMeasurer::LineHeight(float fontSize) { return fontSize; }
#endif

FreeTypeTextMeasurer::FreeTypeTextMeasurer() = default;
// Defined here because unique_ptr needs the complete Impl to delete it.
FreeTypeTextMeasurer::~FreeTypeTextMeasurer() = default;

}  // namespace engine::ui
