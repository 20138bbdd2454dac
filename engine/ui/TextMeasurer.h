// Glyph metrics for text layout. The fixed-advance measurer gives predictable numbers for tests
// (narrow characters half the font size wide, wide ones the full size); the FreeType measurer
// reads a real font. Text components use the process default unless given their own.
#pragma once
#include <memory>
#include <string>

namespace engine::ui {

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Horizontal advance of one code point at a font size in pixels.
  virtual float Advance(char32_t cp, float fontSize) = 0;
  // Distance between two baselines at a font size.
  virtual float LineHeight(float fontSize) = 0;
};

class FixedAdvanceTextMeasurer : public ITextMeasurer {
 public:
  FixedAdvanceTextMeasurer(float narrow = 0.5f, float wide = 1.0f, float line = 1.0f)
      : narrow_(narrow), wide_(wide), line_(line) {}
  float Advance(char32_t cp, float fontSize) override;
  float LineHeight(float fontSize) override { return fontSize * line_; }

 private:
  float narrow_, wide_, line_;
};

// True for code points laid out at full width (CJK and similar).
bool IsWideCodePoint(char32_t cp);
// Decodes UTF-8; malformed bytes become U+FFFD, so outside text never reads past its end.
std::u32string DecodeUtf8(const std::string& s);
std::string EncodeUtf8(const std::u32string& s);

// The measurer text components use by default (a fixed-advance one until set).
std::shared_ptr<ITextMeasurer> DefaultTextMeasurer();
void SetDefaultTextMeasurer(std::shared_ptr<ITextMeasurer> m);

}  // namespace engine::ui
