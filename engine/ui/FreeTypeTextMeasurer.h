// Glyph advances from a TrueType font through FreeType (face 0 of a collection file).
// Advances are cached per size and code point.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/TextMeasurer.h"

namespace engine::ui {

// One glyph's coverage at a whole pixel size: `coverage` is width x height bytes, rows top-down;
// the bitmap's top-left corner lies `left` pixels right of the pen and `top` pixels above the
// baseline.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<uint8_t> coverage;
};

class FreeTypeTextMeasurer : public ITextMeasurer {
 public:
  // The font the client ships its texts in (the system's copy of WenQuanYi Micro Hei).
  static constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

  // Null when FreeType is not available in this build or the font cannot be opened (logged).
  static std::unique_ptr<FreeTypeTextMeasurer> Open(const std::string& fontPath);
  ~FreeTypeTextMeasurer() override;
  float Advance(char32_t cp, float fontSize) override;
  float LineHeight(float fontSize) override;
  // Distance from a line's top to its baseline at a font size.
  float Ascender(float fontSize);
  // The glyph of a code point at the font size rounded to whole pixels (1..1024), rendered
  // once and kept (a bounded cache); an empty bitmap for a code point the font cannot draw.
  // The reference is valid until the next call.
  const GlyphBitmap& Glyph(char32_t cp, float fontSize);
  // The whole pixel size Glyph renders at for a font size.
  static unsigned GlyphPixelSize(float fontSize);
  // Whether this build was made with FreeType.
  static bool Available();

 private:
  FreeTypeTextMeasurer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::ui
