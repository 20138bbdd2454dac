/*
 * Turns marked-up text into positioned cells that mesh building, link hit tests and sprite lookup
 * share. ParseRichText makes a RichChar for each shown character or sprite with the style in force
 * there, and parsed() caches the result. Layout cuts the characters into lines as index ranges,
 * and Place turns those into rectangles by the alignment. The readers walk the placed cells and
 * use the stored index to reach the RichChar, so lines and cells fit just the parse they came
 * from. Lines and cells are not cached: every query lays the text out again.
 */
#include "engine/ui/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace engine::ui {

namespace {
std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which bytes of multi-byte
  // UTF-8 characters are where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Unquote(std::string s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

// Reads a whole number in [lo, hi]; false for anything else.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
  // Nine characters at most keep v under 1,000,000,000, so the loop cannot overflow even a 32-bit
  // long.
  if (s.empty() || s.size() > 9) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}
}  // namespace

std::shared_ptr<Sprite> TextSpriteAsset::Get(int index) const {
  if (index < 0 || index >= static_cast<int>(sprites.size())) return nullptr;
  return sprites[static_cast<size_t>(index)];
}

// Searches with an explicit stack instead of recursion. The seen list ends loops between assets
// that list each other, and null fallbacks are dropped when popped.
std::shared_ptr<Sprite> TextSpriteAsset::Find(const std::string& spriteName) const {
  std::vector<const TextSpriteAsset*> seen;
  std::vector<const TextSpriteAsset*> stack{this};
  while (!stack.empty()) {
    const TextSpriteAsset* a = stack.back();
    stack.pop_back();
    if (!a || std::find(seen.begin(), seen.end(), a) != seen.end()) continue;
    seen.push_back(a);
    for (auto& sp : a->sprites)
      if (sp && sp->name == spriteName) return sp;
    // Pushed in reverse so that the first fallback is popped first and its whole subtree is
    // searched before the second one.
    for (auto it = a->fallbacks.rbegin(); it != a->fallbacks.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

namespace {
std::shared_ptr<TextSpriteAsset>& DefaultAssetSlot() {
  static std::shared_ptr<TextSpriteAsset> a = std::make_shared<TextSpriteAsset>();
  return a;
}
}  // namespace

std::shared_ptr<TextSpriteAsset> DefaultSpriteAsset() { return DefaultAssetSlot(); }
void SetDefaultSpriteAsset(std::shared_ptr<TextSpriteAsset> asset) {
  // Null installs a new empty asset, so the slot is never null and sprites() can use it without a
  // check.
  DefaultAssetSlot() = asset ? std::move(asset) : std::make_shared<TextSpriteAsset>();
}

// Colours and sizes are stacks, so a closing tag brings back the enclosing value; bold and italic
// are nesting counters. Link is a single index, so </link> ends linking even after two openings.
// Closing tags without an opening are consumed and change nothing.
ParsedRichText ParseRichText(const std::string& text, bool richText, const Color& baseColor) {
  ParsedRichText out;
  std::u32string cps = DecodeUtf8(text);
  std::vector<Color> colors;
  std::vector<float> sizes;
  int bold = 0, italic = 0;
  int link = -1;
  auto emit = [&](char32_t cp, int sprite, std::string spriteName = {}) {
    RichChar c;
    c.cp = cp;
    c.sprite = sprite;
    c.spriteName = std::move(spriteName);
    c.hasColor = !colors.empty();
    c.color = colors.empty() ? baseColor : colors.back();
    c.size = sizes.empty() ? 0.0f : sizes.back();
    c.link = link;
    c.bold = bold > 0;
    c.italic = italic > 0;
    out.chars.push_back(c);
  };
  std::u32string plain;
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (richText && cp == U'<') {
      size_t close = cps.find(U'>', i + 1);
      // A tag may hold up to 255 code points between the brackets. With no '>' that near, the '<'
      // is plain text.
      if (close != std::u32string::npos && close - i <= 256) {
        std::string tag = EncodeUtf8(cps.substr(i + 1, close - i - 1));
        std::string name = tag, value;
        if (auto eq = tag.find('='); eq != std::string::npos) {
          name = tag.substr(0, eq);
          value = tag.substr(eq + 1);
        }
        std::string lname = Lower(name);
        // Stays true for each recognised tag, including the underline and strike tags, which are
        // removed from the text but leave no mark on the characters. A known name with a bad
        // value, such as <size=0>, falls through to the last branch and stays visible.
        bool handled = true;
        Color c;
        long n = 0;
        if (lname == "color" && ParseHtmlColor(Unquote(value), &c)) {
          colors.push_back(c);
        } else if (!name.empty() && name[0] == '#' && value.empty() && ParseHtmlColor(name, &c)) {
          colors.push_back(c);
        } else if (lname == "/color") {
          if (!colors.empty()) colors.pop_back();
        } else if (lname == "b") {
          ++bold;
        } else if (lname == "/b") {
          bold = std::max(0, bold - 1);
        } else if (lname == "i") {
          ++italic;
        } else if (lname == "/i") {
          italic = std::max(0, italic - 1);
        } else if (lname == "u" || lname == "/u" || lname == "s" || lname == "/s") {
        } else if (lname == "size" && ParseInt(Unquote(value), 1, 4096, &n)) {
          sizes.push_back(static_cast<float>(n));
        } else if (lname == "/size") {
          if (!sizes.empty()) sizes.pop_back();
        } else if (lname == "sprite" && ParseInt(Unquote(value), 0, 1 << 20, &n)) {
          emit(0, static_cast<int>(n));
        } else if (lname == "sprite name" && !Unquote(value).empty()) {
          // A named sprite also carries index 0, because layout tells sprites from text by an
          // index of 0 or more. The name then decides the lookup.
          emit(0, 0, Unquote(value));
        } else if (lname == "link") {
          // Each opening adds an entry, even for an id used before, so two links with the same id
          // keep their own text and rectangles.
          out.linkIds.push_back(Unquote(value));
          link = static_cast<int>(out.linkIds.size()) - 1;
        } else if (lname == "/link") {
          link = -1;
        } else {
          handled = false;
        }
        if (handled) {
          i = close;
          continue;
        }
      }
    }
    // For an unknown tag this emits just the '<'. The following passes read the rest as ordinary
    // text, so a valid tag that starts inside it is still found.
    emit(cp, -1);
    plain.push_back(cp);
  }
  out.plainText = EncodeUtf8(plain);
  return out;
}

void Text::SetText(const std::string& t) {
  // Setting the same text again returns early and keeps the cached parse, without a new mesh or
  // layout.
  if (t == text_) return;
  text_ = t;
  parsedDirty_ = true;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetFontSize(int s) {
  // The parse stays valid here: characters outside a size tag store size 0, and the label's font
  // size is filled in at layout time.
  fontSize = std::clamp(s, 0, 4096);
  SetVerticesDirty();
  SetLayoutDirty();
}

std::shared_ptr<ITextMeasurer> Text::Measurer() const { return measurer ? measurer : DefaultTextMeasurer(); }

const ParsedRichText& Text::parsed() const {
  // A changed label colour needs no new parse, because glyphs() and OnPopulateMesh take the
  // current colour for characters without hasColor.
  if (parsedDirty_ || parsedRich_ != supportRichText) {
    parsed_ = ParseRichText(text_, supportRichText, color);
    parsedDirty_ = false;
    parsedRich_ = supportRichText;
  }
  return parsed_;
}

float Text::AdvanceOf(const RichChar& c, ITextMeasurer& m) const {
  float size = c.size > 0 ? c.size : static_cast<float>(fontSize);
  if (c.sprite >= 0) return size;
  return m.Advance(c.cp, size);
}

// Breaks greedily: x is the width used so far and lastBreak the last index a line may end after.
// With advances of 10 and a width of 35, "ab cd" overflows at 'c' (30 + 10), so the lines are [0,
// 3) and [3, 5), each 20 wide since the trailing space is not counted.
std::vector<TextLine> Text::Layout(float width, bool wrap) const {
  auto keep = Measurer();
  ITextMeasurer& m = *keep;
  const auto& chars = parsed().chars;
  std::vector<TextLine> lines;
  float baseLine = m.LineHeight(static_cast<float>(fontSize)) * lineSpacing;
  int n = static_cast<int>(chars.size());
  int start = 0;
  float x = 0.0f;
  int lastBreak = -1;  // a line may end after this char
  auto lineHeightOf = [&](int s, int e) {
    // The label's own font size sets the minimum, so a small size tag never makes a line lower; a
    // larger one raises just the line it is on.
    float h = baseLine;
    for (int k = s; k < e; ++k)
      if (chars[static_cast<size_t>(k)].size > 0)
        h = std::max(h, m.LineHeight(chars[static_cast<size_t>(k)].size) * lineSpacing);
    return h;
  };
  auto widthOf = [&](int s, int e) {
    // Trailing spaces do not count toward the line width.
    while (e > s && chars[static_cast<size_t>(e - 1)].cp == U' ') --e;
    float w = 0.0f;
    for (int k = s; k < e; ++k) w += AdvanceOf(chars[static_cast<size_t>(k)], m);
    return w;
  };
  auto push = [&](int s, int e) { lines.push_back({s, e, widthOf(s, e), lineHeightOf(s, e)}); };
  for (int i = 0; i < n; ++i) {
    const RichChar& c = chars[static_cast<size_t>(i)];
    // The newline is left out of both ranges, so it is never placed. A newline at the end of the
    // text still produces an empty last line.
    if (c.cp == U'\n' && c.sprite < 0) {
      push(start, i);
      start = i + 1;
      x = 0.0f;
      lastBreak = -1;
      continue;
    }
    float adv = AdvanceOf(c, m);
    bool wideChar = c.sprite >= 0 || IsWideCodePoint(c.cp);
    // Sprites and wide characters also allow a break before them, so the preceding character may
    // end the line.
    if (wideChar && i > start) lastBreak = std::max(lastBreak, i - 1);
    // A line keeps at least one character (i > start), however narrow the width. Spaces never
    // cause a break and may hang over the edge; the 0.001 absorbs rounding.
    if (wrap && i > start && c.cp != U' ' && x + adv > width + 0.001f) {
      // Without a break point in this line, the word itself is cut before the current character.
      int cut = lastBreak >= start ? lastBreak + 1 : i;
      push(start, cut);
      start = cut;
      // Spaces that caused the break do not start the next line.
      while (start < i && chars[static_cast<size_t>(start)].cp == U' ') ++start;
      x = 0.0f;
      // Characters between the cut and i move to the new line, so their width must be counted
      // again before the current one is added.
      for (int k = start; k < i; ++k) x += AdvanceOf(chars[static_cast<size_t>(k)], m);
      lastBreak = -1;
    }
    x += adv;
    if (c.cp == U' ' || wideChar) lastBreak = i;
  }
  push(start, n);
  return lines;
}

float Text::preferredWidth() const {
  float w = 0.0f;
  for (auto& l : Layout(0.0f, false)) w = std::max(w, l.width);
  return w;
}

float Text::preferredHeight() const {
  RectTransform* rt = rectTransform();
  // Uses the width the rectangle has now, so the result is out of date once that width changes.
  float width = rt ? rt->rect().width : 0.0f;
  return GetPreferredValues(width, 0.0f).y;
}

Vector2 Text::GetPreferredValues(float width, float height) const {
  (void)height;
  bool wrap = horizontalOverflow == HorizontalWrapMode::Wrap;
  float w = 0.0f, h = 0.0f;
  for (auto& l : Layout(width, wrap)) {
    w = std::max(w, l.width);
    h += l.height;
  }
  // Layout gives one empty line of full height for an empty text; the label should then take no
  // height.
  if (text_.empty()) h = 0.0f;
  return {w, h};
}

std::vector<TextLine> Text::lines() const {
  RectTransform* rt = rectTransform();
  float width = rt ? rt->rect().width : 0.0f;
  return Layout(width, horizontalOverflow == HorizontalWrapMode::Wrap);
}

std::vector<Text::Placed> Text::Place() const {
  auto keep = Measurer();
  ITextMeasurer& m = *keep;
  std::vector<Placed> out;
  RectTransform* rt = rectTransform();
  if (!rt) return out;
  Rect r = rt->rect();
  auto ls = lines();
  float total = 0.0f;
  for (auto& l : ls) total += l.height;
  int a = static_cast<int>(alignment);
  // The anchor's value is read as a row of three columns: 5 gives ax 1 and ay 0.5, the right edge
  // at middle height. TextAnchor must keep that order.
  float ax = static_cast<float>(a % 3) * 0.5f, ay = static_cast<float>(a / 3) * 0.5f;
  // Y grows upward, so lines are stacked down from here. If the text is taller than the rectangle
  // the gap is negative, and any ay above 0 starts it above the top edge.
  float top = r.yMax() - (r.height - total) * ay;
  const auto& chars = parsed().chars;
  for (auto& l : ls) {
    float x = r.xMin() + (r.width - l.width) * ax;
    for (int k = l.start; k < l.end; ++k) {
      float adv = AdvanceOf(chars[static_cast<size_t>(k)], m);
      out.push_back({k, Rect(x, top - l.height, adv, l.height)});
      x += adv;
    }
    top -= l.height;
  }
  return out;
}

std::vector<TextLink> Text::links() const {
  const auto& p = parsed();
  std::vector<TextLink> out(p.linkIds.size());
  for (size_t i = 0; i < p.linkIds.size(); ++i) out[i].id = p.linkIds[i];
  std::vector<std::u32string> texts(p.linkIds.size());
  // Consecutive characters of one link on one line join into one rectangle.
  float lastY = 0.0f;
  int lastLink = -1;
  for (const Placed& pl : Place()) {
    const RichChar& c = p.chars[static_cast<size_t>(pl.index)];
    if (c.link < 0) {
      lastLink = -1;
      continue;
    }
    auto& L = out[static_cast<size_t>(c.link)];
    // Sprites have code point 0 and add nothing, and newlines are never placed, so a link over
    // "a", a newline and "b" reads "ab".
    if (c.cp) texts[static_cast<size_t>(c.link)].push_back(c.cp);
    // Exact comparison works because cells of one line compute y from the same top and height.
    if (lastLink == c.link && !L.rects.empty() && pl.rect.y == lastY) {
      Rect& back = L.rects.back();
      back = Rect::MinMax(back.xMin(), back.yMin(), std::max(back.xMax(), pl.rect.xMax()), back.yMax());
    } else {
      L.rects.push_back(pl.rect);
    }
    lastLink = c.link;
    lastY = pl.rect.y;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].text = EncodeUtf8(texts[i]);
  return out;
}

std::vector<TextSprite> Text::sprites() const {
  std::vector<TextSprite> out;
  const auto& p = parsed();
  auto asset = spriteAsset ? spriteAsset : DefaultSpriteAsset();
  for (const Placed& pl : Place()) {
    const RichChar& c = p.chars[static_cast<size_t>(pl.index)];
    if (c.sprite < 0) continue;
    TextSprite ts;
    ts.index = c.sprite;
    ts.name = c.spriteName;
    // The index is looked up in this asset alone, while a name also goes through the fallbacks.
    // Either may find nothing, and the entry is still returned with its rectangle.
    ts.sprite = c.spriteName.empty() ? asset->Get(c.sprite) : asset->Find(c.spriteName);
    ts.rect = pl.rect;
    out.push_back(std::move(ts));
  }
  return out;
}

std::string Text::LinkAt(const Vector2& local) const {
  for (auto& l : links())
    for (auto& r : l.rects)
      if (r.Contains(local)) return l.id;
  return {};
}

std::vector<TextGlyph> Text::glyphs() const {
  std::vector<TextGlyph> out;
  const auto& p = parsed();
  for (const Placed& pl : Place()) {
    const RichChar& c = p.chars[static_cast<size_t>(pl.index)];
    // Code point 0 marks a sprite, which sprites() reports instead.
    if (c.cp == 0 || c.cp == U' ' || c.cp == U'\n' || c.cp == U'\r' || c.cp == U'\t') continue;
    out.push_back({c.cp, pl.rect, c.size > 0.0f ? c.size : static_cast<float>(fontSize), c.hasColor ? c.color : color});
  }
  return out;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  const auto& p = parsed();
  for (const Placed& pl : Place()) {
    const RichChar& c = p.chars[static_cast<size_t>(pl.index)];
    // Sprite cells have code point 0 and pass this test, so they get a quad too.
    if (c.cp == U' ' || c.cp == U'\n') continue;
    vh.AddQuad(pl.rect, c.hasColor ? c.color : color);
  }
}

}  // namespace engine::ui
