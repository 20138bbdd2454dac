/*
 * Uses the text's own measurer, or the default one, when a cast shows it to be a FreeType one;
 * otherwise a shared slot opens a font on first need and keeps it until the engine reset.
 */
#include "engine/picture/Glyphs.h"

#include <memory>

#include "engine/Log.h"
#include "engine/ResetHooks.h"

namespace engine::picture {

namespace {
struct FontSlot {
  std::unique_ptr<ui::FreeTypeTextMeasurer> font;
  // Set before the open, so a font that fails is neither opened nor logged again until
  // CloseGlyphFont clears this.
  bool tried = false;
};
FontSlot& Slot() {
  static FontSlot s;
  return s;
}
const ResetHook kResetGlyphFont(ResetLayer::Engine, "engine.picture.glyph-font", [] { CloseGlyphFont(); });
}  // namespace

ui::FreeTypeTextMeasurer* GlyphSourceFor(const ui::Text& text) {
  std::shared_ptr<ui::ITextMeasurer> m = text.measurer ? text.measurer : ui::DefaultTextMeasurer();
  if (auto* ft = dynamic_cast<ui::FreeTypeTextMeasurer*>(m.get())) return ft;
  FontSlot& s = Slot();
  if (!s.tried) {
    s.tried = true;
    s.font = ui::FreeTypeTextMeasurer::Open(ui::FreeTypeTextMeasurer::kDefaultFontPath);
    if (!s.font) LogError(std::string("frame picture: texts show no glyphs without the font ") +
                          ui::FreeTypeTextMeasurer::kDefaultFontPath);
  }
  // Borrowed from the slot: the pointer dangles once CloseGlyphFont has run.
  return s.font.get();
}

void CloseGlyphFont() {
  Slot().font.reset();
  Slot().tried = false;
}

}  // namespace engine::picture
