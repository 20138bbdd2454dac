// Glyph advances from a TrueType font through FreeType (face 0 of a collection file).
// Advances are cached per size and code point.
#pragma once
#include <memory>
#include <string>

#include "engine/ui/TextMeasurer.h"

namespace engine::ui {

class FreeTypeTextMeasurer : public ITextMeasurer {
 public:
  // Null when FreeType is not available in this build or the font cannot be opened (logged).
  static std::unique_ptr<FreeTypeTextMeasurer> Open(const std::string& fontPath);
  ~FreeTypeTextMeasurer() override;
  float Advance(char32_t cp, float fontSize) override;
  float LineHeight(float fontSize) override;
  // Whether this build was made with FreeType.
  static bool Available();

 private:
  FreeTypeTextMeasurer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::ui
