/*
 * Supplies character widths for text layout and converts between UTF-8 and code points. Bad input
 * in either direction becomes U+FFFD instead of an error. The process-wide measurer lives in one
 * slot that is never null: setting null puts a new fixed-advance measurer there, which is also
 * what the reset hook does.
 */
#include "engine/ui/TextMeasurer.h"

#include "engine/ResetHooks.h"

namespace engine::ui {

bool IsWideCodePoint(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

float FixedAdvanceTextMeasurer::Advance(char32_t cp, float fontSize) {
  if (cp == U'\n' || cp == U'\r') return 0.0f;
  return fontSize * (IsWideCodePoint(cp) ? wide_ : narrow_);
}

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    // The lead byte's top bits give the length. A stray continuation byte, an invalid lead or a
    // sequence cut off by the end of the string gives 0 or fails the bounds test.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = byte(i + static_cast<size_t>(k));
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms: C0 80 would decode to 0. Moving on by
    // one byte lets decoding resume at the next lead, so C0 80 gives two U+FFFD.
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string EncodeUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    // Surrogates and values past the Unicode range have no valid UTF-8 form, and DecodeUtf8 would
    // refuse their bytes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {
std::shared_ptr<ITextMeasurer>& DefaultSlot() {
  // Built on first use, so code running during static initialisation already finds a measurer.
  static std::shared_ptr<ITextMeasurer> m = std::make_shared<FixedAdvanceTextMeasurer>();
  return m;
}
}  // namespace

std::shared_ptr<ITextMeasurer> DefaultTextMeasurer() { return DefaultSlot(); }
void SetDefaultTextMeasurer(std::shared_ptr<ITextMeasurer> m) {
  // Holders of the former measurer keep it alive through their own shared pointers, as Text does
  // during a layout.
  DefaultSlot() = m ? std::move(m) : std::make_shared<FixedAdvanceTextMeasurer>();
}

namespace {
const ResetHook kResetTextMeasurer(ResetLayer::Engine, "engine.text-measurer", [] { SetDefaultTextMeasurer(nullptr); },
                                   reset_place::kParts + 6);
}  // namespace

}  // namespace engine::ui
