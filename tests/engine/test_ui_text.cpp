#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ui/FreeTypeTextMeasurer.h"
#include "engine/ui/Text.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class TextTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Narrow glyphs half the size wide, wide glyphs the full size, lines one size high.
    SetDefaultTextMeasurer(std::make_shared<FixedAdvanceTextMeasurer>());
  }
  Text* Label(const std::string& s, float width = 1000, float height = 100, int size = 20) {
    RectTransform* r = MakeRect("label", nullptr, {width, height});
    auto* t = r->gameObject()->AddComponent<Text>();
    t->fontSize = size;
    t->SetText(s);
    return t;
  }
};

TEST_F(TextTest, RichTextParsing) {
  struct Case {
    const char* in;
    const char* plain;
    size_t links;
  };
  const Case cases[] = {
      {"plain", "plain", 0},
      {"<color=#FF0000>red</color> ok", "red ok", 0},
      {"<#00ff00>green", "green", 0},
      {"<b>bold</b><i>it</i><size=30>big</size>", "bolditbig", 0},
      {"a<sprite=3>b", "ab", 0},
      {"<link=\"x\">go</link> and <link=y>come</link>", "go and come", 2},
      {"<unknown>tag", "<unknown>tag", 0},
      {"<color=notacolor>x", "<color=notacolor>x", 0},
      {"<sprite=-1>", "<sprite=-1>", 0},
      {"a < b > c", "a < b > c", 0},
      {"unclosed <b", "unclosed <b", 0},
      {"</color></b>stray closers", "stray closers", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ParsedRichText p = ParseRichText(c.in, true, Color::white());
    EXPECT_EQ(p.plainText, c.plain);
    EXPECT_EQ(p.linkIds.size(), c.links);
  }
  ParsedRichText off = ParseRichText("<b>x</b>", false, Color::white());
  EXPECT_EQ(off.plainText, "<b>x</b>");
}

TEST_F(TextTest, ColourTagsColourTheirCharacters) {
  ParsedRichText p = ParseRichText("a<color=#FF000080>b<color=blue>c</color>d</color>e", true, Color::white());
  ASSERT_EQ(p.chars.size(), 5u);
  EXPECT_FALSE(p.chars[0].hasColor);
  EXPECT_EQ(p.chars[1].color, Color::FromBytes(255, 0, 0, 128));
  EXPECT_EQ(p.chars[2].color, Color::blue());
  EXPECT_EQ(p.chars[3].color, Color::FromBytes(255, 0, 0, 128));
  EXPECT_FALSE(p.chars[4].hasColor);
  Color c;
  EXPECT_TRUE(ParseHtmlColor("#abc", &c));
  EXPECT_EQ(c, Color::FromBytes(0xaa, 0xbb, 0xcc));
  EXPECT_FALSE(ParseHtmlColor("#abcde", &c));
  EXPECT_FALSE(ParseHtmlColor("#ggg", &c));
}

TEST_F(TextTest, PreferredSizes) {
  Text* t = Label("abcd", 30);  // 4 x 10 = 40 wide, wrapped to 30: "abc" + "d"
  EXPECT_FLOAT_EQ(t->preferredWidth(), 40);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 40);
  EXPECT_EQ(t->GetPreferredValues(1000, 0), Vector2(40, 20));
  t->horizontalOverflow = Text::HorizontalWrapMode::Overflow;
  EXPECT_FLOAT_EQ(t->preferredHeight(), 20);
  // Wide glyphs are a full size; lines break at them; a sprite is one size wide.
  Text* cjk = Label("中文字<sprite=1>", 50);
  EXPECT_FLOAT_EQ(cjk->preferredWidth(), 80);
  EXPECT_FLOAT_EQ(cjk->preferredHeight(), 40);
  // Words wrap at spaces, and the breaking space does not count.
  Text* words = Label("ab cd ef", 55);
  auto lines = words->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].width, 50);  // "ab cd"
  EXPECT_FLOAT_EQ(lines[1].width, 20);  // "ef"
  Text* nl = Label("a\nbb\n", 1000);
  EXPECT_FLOAT_EQ(nl->preferredWidth(), 20);
  EXPECT_FLOAT_EQ(nl->preferredHeight(), 60);
  Text* empty = Label("", 100);
  EXPECT_FLOAT_EQ(empty->preferredWidth(), 0);
  EXPECT_FLOAT_EQ(empty->preferredHeight(), 0);
  // Tags take no room.
  Text* tagged = Label("<color=red>ab</color><b>c</b>", 1000);
  EXPECT_FLOAT_EQ(tagged->preferredWidth(), 30);
}

TEST_F(TextTest, LinksCarryTheirRectangles) {
  // 100 wide, pivot in the middle: local x from -50; upper-left alignment, top at y = 50.
  Text* t = Label("ab<link=L1>cdefghij</link>k", 100, 100);
  auto links = t->links();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].id, "L1");
  EXPECT_EQ(links[0].text, "cdefghij");
  // "abcdefghij" fills the first line (10 x 10); "k" wraps. The link covers x -30..50.
  ASSERT_EQ(links[0].rects.size(), 1u);
  EXPECT_EQ(links[0].rects[0], Rect(-30, 30, 80, 20));
  EXPECT_EQ(t->LinkAt({0, 40}), "L1");
  EXPECT_EQ(t->LinkAt({-45, 40}), "");
  // A link over two lines has two rectangles.
  Text* two = Label("<link=a>abcdefghijkl</link>", 100, 100);
  auto l2 = two->links();
  ASSERT_EQ(l2[0].rects.size(), 2u);
  EXPECT_EQ(l2[0].rects[1], Rect(-50, 10, 20, 20));
}

TEST_F(TextTest, SpriteTagsArePlaced) {
  Text* t = Label("a<sprite=7>b", 1000, 100);
  t->alignment = TextAnchor::MiddleCenter;
  auto s = t->sprites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].index, 7);
  // Line 10 + 20 + 10 = 40 wide, centred: starts at -20; the sprite after "a".
  EXPECT_EQ(s[0].rect, Rect(-10, -10, 20, 20));
  // The mesh has one quad per visible glyph or sprite.
  EXPECT_EQ(t->mesh().currentVertCount(), 12);
}

TEST_F(TextTest, SpritesResolveThroughTheAssetAndItsFallbacks) {
  auto mk = [](const std::string& n) {
    auto s = std::make_shared<Sprite>();
    s->name = n;
    return s;
  };
  auto fallback = std::make_shared<TextSpriteAsset>();
  fallback->sprites = {mk("coin"), mk("gem")};
  auto main = std::make_shared<TextSpriteAsset>();
  main->sprites = {mk("face0"), mk("face1")};
  main->fallbacks = {fallback};
  fallback->fallbacks = {main};  // a cycle is harmless
  SetDefaultSpriteAsset(main);
  Text* t = Label("<sprite=1><sprite=9><sprite name=\"gem\"><sprite name=nothing>", 1000);
  auto s = t->sprites();
  ASSERT_EQ(s.size(), 4u);
  ASSERT_NE(s[0].sprite, nullptr);
  EXPECT_EQ(s[0].sprite->name, "face1");
  EXPECT_EQ(s[1].sprite, nullptr);  // index outside the asset
  ASSERT_NE(s[2].sprite, nullptr);
  EXPECT_EQ(s[2].sprite->name, "gem");
  EXPECT_EQ(s[3].sprite, nullptr);
  EXPECT_FLOAT_EQ(t->preferredWidth(), 80);
  SetDefaultSpriteAsset(nullptr);
  EXPECT_TRUE(DefaultSpriteAsset()->sprites.empty());
  fallback->fallbacks.clear();  // owners break the cycle, or the two assets keep each other
}

TEST_F(TextTest, MalformedUtf8IsReplaced) {
  std::string bad = "a\xff\xc3";
  EXPECT_EQ(DecodeUtf8(bad), (std::u32string{U'a', 0xFFFD, 0xFFFD}));
  EXPECT_EQ(DecodeUtf8("\xe4\xb8\xad"), std::u32string{U'中'});
  EXPECT_EQ(DecodeUtf8("\xc0\x80"), (std::u32string{0xFFFD, 0xFFFD}));  // overlong
  EXPECT_EQ(EncodeUtf8(U"中a"), "\xe4\xb8\xad" "a");
}

TEST_F(TextTest, FreeTypeMeasurerReadsTheBaseFont) {
  const std::string font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  if (!FreeTypeTextMeasurer::Available() || !std::filesystem::exists(font))
    GTEST_SKIP() << "FreeType or the font is not available in this build";
  auto m = FreeTypeTextMeasurer::Open(font);
  ASSERT_NE(m, nullptr);
  float a = m->Advance(U'a', 20), wide = m->Advance(U'中', 20);
  EXPECT_GT(a, 0.0f);
  EXPECT_GT(wide, a);
  EXPECT_NEAR(m->Advance(U'中', 40), wide * 2, 1.0f);
  EXPECT_GT(m->LineHeight(20), 15.0f);
  EXPECT_EQ(FreeTypeTextMeasurer::Open("/nonexistent/font.ttf"), nullptr);
  Text* t = Label("中文", 1000);
  t->measurer = std::shared_ptr<ITextMeasurer>(std::move(m));
  EXPECT_NEAR(t->preferredWidth(), wide * 2, 0.01f);
}

}  // namespace
