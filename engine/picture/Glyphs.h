// Where texts get their glyphs: the FreeType measurer a text measures with, or, for texts
// measured another way, the client's font opened once (kDefaultFontPath); null when that font
// cannot be opened (logged once).
#pragma once
#include "engine/ui/FreeTypeTextMeasurer.h"
#include "engine/ui/Text.h"

namespace engine::picture {

ui::FreeTypeTextMeasurer* GlyphSourceFor(const ui::Text& text);
// Closes the font opened for texts without a FreeType measurer (engine reset).
void CloseGlyphFont();

}  // namespace engine::picture
