// Text labels as recorded state, with rich-text markup: <color=#RRGGBB[AA]> or <color=name>
// ... </color>, the short form <#RRGGBB>, <b>, <i>, <u>, <s>, <size=N>, <sprite=N> (an inline
// sprite one font size wide) and <link=ID> ... </link>. Unknown tags stay as text. Preferred
// sizes and link rectangles come from a text measurer.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/TextMeasurer.h"

namespace engine::ui {

// Sprites that <sprite=N> and <sprite name="x"> tags show: by index in this asset, by name here
// and then in the fallback assets, in order. Fallbacks are shared: assets that list each other
// keep each other alive until one list is cleared.
struct TextSpriteAsset {
  std::string name;
  std::vector<std::shared_ptr<Sprite>> sprites;
  std::vector<std::shared_ptr<TextSpriteAsset>> fallbacks;
  // Null for an index outside this asset.
  std::shared_ptr<Sprite> Get(int index) const;
  // Depth-first through the fallbacks; an asset reached twice is not searched again.
  std::shared_ptr<Sprite> Find(const std::string& spriteName) const;
};
// The asset labels use unless they name their own (the scripts may replace it).
std::shared_ptr<TextSpriteAsset> DefaultSpriteAsset();
void SetDefaultSpriteAsset(std::shared_ptr<TextSpriteAsset> asset);

struct RichChar {
  char32_t cp = 0;      // 0 for a sprite
  int sprite = -1;      // sprite index of a <sprite=N> tag (or 0 for a named one)
  std::string spriteName;  // <sprite name="x">
  Color color;
  bool hasColor = false;
  float size = 0.0f;    // 0: the label's font size
  int link = -1;        // index into links
  bool bold = false;
  bool italic = false;
};

struct ParsedRichText {
  std::vector<RichChar> chars;
  std::vector<std::string> linkIds;
  std::string plainText;  // the visible text (sprites as nothing)
};

// Parses markup; with rich text off the whole text is literal.
ParsedRichText ParseRichText(const std::string& text, bool richText, const Color& baseColor);
// Colour texts of rich-text tags: engine::ParseHtmlColor (engine/Math.h).
using engine::ParseHtmlColor;

struct TextLink {
  std::string id;
  std::string text;
  std::vector<Rect> rects;  // local space of the label, one per line the link covers
};

struct TextSprite {
  int index = 0;
  std::string name;                // for named tags
  std::shared_ptr<Sprite> sprite;  // resolved through the label's sprite asset; may be null
  Rect rect;
};

// One visible character as laid out in the label's rectangle (local space): the cell it takes
// (its advance wide, its line high), its code point, size and colour.
struct TextGlyph {
  char32_t cp = 0;
  Rect cell;
  float fontSize = 0.0f;
  Color color;
};

struct TextLine {
  int start = 0, end = 0;  // char range [start, end)
  float width = 0.0f;
  float height = 0.0f;
};

class Text : public Graphic, public ILayoutElement {
 public:
  enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
  enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

  std::string fontName;
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool supportRichText = true;
  float lineSpacing = 1.0f;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  // Null: the process default measurer.
  std::shared_ptr<ITextMeasurer> measurer;
  // Null: the default sprite asset.
  std::shared_ptr<TextSpriteAsset> spriteAsset;

  const std::string& text() const { return text_; }
  void SetText(const std::string& t);
  void SetFontSize(int s);

  // Width without wrapping; height when wrapped to the current width.
  float preferredWidth() const override;
  float preferredHeight() const override;
  // The size the text needs when wrapped to `width` (height is accepted for symmetry with
  // labels that also truncate; it does not change the result).
  Vector2 GetPreferredValues(float width, float height) const;

  const ParsedRichText& parsed() const;
  // Laid out in the current rectangle.
  std::vector<TextLine> lines() const;
  std::vector<TextLink> links() const;
  std::vector<TextSprite> sprites() const;
  // The characters that show ink (not spaces, line breaks or sprites), in text order.
  std::vector<TextGlyph> glyphs() const;
  // The id of the link under a local point, or "" when none.
  std::string LinkAt(const Vector2& local) const;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  std::shared_ptr<ITextMeasurer> Measurer() const;
  float AdvanceOf(const RichChar& c, ITextMeasurer& m) const;
  std::vector<TextLine> Layout(float width, bool wrap) const;
  struct Placed {
    int index;
    Rect rect;
  };
  std::vector<Placed> Place() const;
  std::string text_;
  mutable ParsedRichText parsed_;
  mutable bool parsedDirty_ = true;
  mutable bool parsedRich_ = true;
};

}  // namespace engine::ui
