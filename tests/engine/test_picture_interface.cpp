// The frame picture's interface stage: images, raw images and texts of overlay canvases at
// known screen pixels, blending, canvas groups, sorting, masks and clip rectangles.
#include <filesystem>

#include "engine/Template.h"
#include "engine/ui/FreeTypeTextMeasurer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "picture_test_util.h"

using namespace picturetest;
using engine::ui::Image;
using engine::ui::RawImage;

namespace {

class PictureInterfaceTest : public PictureTest {};

TEST_F(PictureInterfaceTest, AColouredImageFillsExactlyItsScreenRectangle) {
  struct Case {
    Vector2 size, centre;
    int x0, y0, x1, y1;  // covered pixels [x0, x1) x [y0, y1)
  };
  const Case cases[] = {
      {{100, 50}, {400, 300}, 350, 275, 450, 325},
      {{10, 10}, {5, 5}, 0, 0, 10, 10},          // the bottom-left corner of the screen
      {{40, 20}, {780, 590}, 760, 580, 800, 600},  // the top-right corner
      {{300, 2}, {400, 101}, 250, 100, 550, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    ui::Canvas* canvas = MakeCanvas("canvas");
    Graphic(RectOf(canvas), c.size, c.centre, Color::red());
    const picture::Surface& s = Paint();
    ASSERT_EQ(s.width(), 800);
    ASSERT_EQ(s.height(), 600);
    EXPECT_TRUE(Near(At(s, c.x0, c.y0), kRed));
    EXPECT_TRUE(Near(At(s, c.x1 - 1, c.y1 - 1), kRed));
    EXPECT_TRUE(Near(At(s, c.x0, c.y1 - 1), kRed));
    EXPECT_TRUE(Near(At(s, c.x1 - 1, c.y0), kRed));
    EXPECT_TRUE(Near(At(s, (c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2), kRed));
    EXPECT_TRUE(c.x0 == 0 || Near(At(s, c.x0 - 1, c.y0), kBlack));
    EXPECT_TRUE(c.y0 == 0 || Near(At(s, c.x0, c.y0 - 1), kBlack));
    EXPECT_TRUE(c.x1 == 800 || Near(At(s, c.x1, c.y1 - 1), kBlack));
    EXPECT_TRUE(c.y1 == 600 || Near(At(s, c.x1 - 1, c.y1), kBlack));
    // Exactly the rectangle's pixels: the two triangles of the quad share their diagonal
    // without a gap or a double paint.
    int count = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) count += At(s, x, y)[0] > 128;
    EXPECT_EQ(count, (c.x1 - c.x0) * (c.y1 - c.y0));
  }
}

TEST_F(PictureInterfaceTest, HalfTransparentImagesBlendOverWhatIsBelow) {
  struct Case {
    Color below;
    Color above;
    float groupAlpha;  // on the upper image's object
    Pixel want;
  };
  const Case cases[] = {
      {Color::white(), Color(1, 0, 0, 0.5f), 1.0f, {255, 128, 128, 255}},
      {Color::blue(), Color(1, 0, 0, 0.25f), 1.0f, {64, 0, 191, 255}},
      {Color::white(), Color(0, 0, 0, 1.0f), 0.5f, {128, 128, 128, 255}},   // the group halves it
      {Color::white(), Color(0, 0, 0, 0.5f), 0.5f, {191, 191, 191, 255}},   // both multiply
      {Color::green(), Color(1, 0, 0, 1.0f), 0.0f, kGreen},                  // a hidden group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.want[0] << "," << c.want[1] << "," << c.want[2]);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    ui::Canvas* canvas = MakeCanvas("canvas");
    Graphic(RectOf(canvas), {200, 200}, {400, 300}, c.below);
    Image* top = Graphic(RectOf(canvas), {100, 100}, {400, 300}, c.above);
    if (c.groupAlpha != 1.0f) top->gameObject()->AddComponent<ui::CanvasGroup>()->SetAlpha(c.groupAlpha);
    const picture::Surface& s = Paint();
    EXPECT_TRUE(Near(At(s, 400, 300), c.want));
    EXPECT_TRUE(Near(At(s, 320, 300), Pixel{int(c.below.r * 255), int(c.below.g * 255), int(c.below.b * 255), 255}));
  }
}

TEST_F(PictureInterfaceTest, TexturedImagesShowTheirTexelsAtTheCorners) {
  // 2 x 2 texels: bottom-left red, bottom-right green, top-left blue, top-right white.
  auto tex = MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
  for (auto filter : {render::FilterMode::Point, render::FilterMode::Bilinear}) {
    SCOPED_TRACE(static_cast<int>(filter));
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    tex->filterMode = filter;
    ui::Canvas* canvas = MakeCanvas("canvas");
    auto* raw = Graphic<RawImage>(RectOf(canvas), {100, 100}, {400, 300});
    raw->SetTexture(tex);
    const picture::Surface& s = Paint();
    EXPECT_TRUE(Near(At(s, 350, 250), kRed));
    EXPECT_TRUE(Near(At(s, 449, 250), kGreen));
    EXPECT_TRUE(Near(At(s, 350, 349), kBlue));
    EXPECT_TRUE(Near(At(s, 449, 349), kWhite));
  }
  // The raw image's uv rectangle and colour: the right half of the texture, tinted half grey.
  engine::ResetAllState();
  Application::SetScreenSize(800, 600);
  tex->filterMode = render::FilterMode::Point;
  ui::Canvas* canvas = MakeCanvas("canvas");
  auto* raw = Graphic<RawImage>(RectOf(canvas), {100, 100}, {400, 300}, Color(0.5f, 0.5f, 0.5f, 1));
  raw->SetTexture(tex);
  raw->SetUVRect(Rect(0.5f, 0, 0.5f, 1));
  const picture::Surface& s = Paint();
  EXPECT_TRUE(Near(At(s, 350, 250), {0, 128, 0, 255}));
  EXPECT_TRUE(Near(At(s, 449, 349), {128, 128, 128, 255}));
}

TEST_F(PictureInterfaceTest, ImagesShowTheirSpritesPartOfTheTexture) {
  // An atlas of 4 x 1 texels; the sprite is texels 2 and 3 (green, blue).
  auto atlas = MakeTexture(4, 1, {kRed, kWhite, kGreen, kBlue});
  auto sprite = render::CreateSprite("s", atlas, Rect(2, 0, 2, 1));
  ui::Canvas* canvas = MakeCanvas("canvas");
  Image* img = Graphic(RectOf(canvas), {100, 100}, {400, 300});
  img->SetSprite(sprite);
  const picture::Surface& s = Paint();
  EXPECT_TRUE(Near(At(s, 351, 300), kGreen));
  EXPECT_TRUE(Near(At(s, 448, 300), kBlue));
  // A horizontal fill of a half shows the left half of the sprite.
  img->type = Image::Type::Filled;
  img->fillMethod = Image::FillMethod::Horizontal;
  img->SetFillAmount(0.5f);
  const picture::Surface& half = Paint();
  EXPECT_TRUE(Near(At(half, 351, 300), kGreen));
  EXPECT_TRUE(Near(At(half, 398, 300), kGreen));
  EXPECT_TRUE(Near(At(half, 402, 300), kBlack));
}

TEST_F(PictureInterfaceTest, CanvasesPaintInSortingOrderAndChildrenOverParents) {
  ui::Canvas* high = MakeCanvas("high", 5);
  ui::Canvas* low = MakeCanvas("low", 1);
  Graphic(RectOf(high), {100, 100}, {400, 300}, Color::red());
  Image* lowImage = Graphic(RectOf(low), {300, 300}, {400, 300}, Color::green());
  // A child paints over its parent, a later sibling over an earlier one.
  Graphic(lowImage->rectTransform(), {20, 20}, {200, 300}, Color::blue());  // parent-relative: centre at (200, 300) on screen
  const picture::Surface& s = Paint();
  EXPECT_TRUE(Near(At(s, 400, 300), kRed));
  EXPECT_TRUE(Near(At(s, 300, 200), kGreen));
  EXPECT_TRUE(Near(At(s, 200, 300), kBlue));
  low->SetSortingOrder(9);
  EXPECT_TRUE(Near(At(Paint(), 400, 300), kGreen));
  // Inactive objects and disabled graphics are not painted.
  lowImage->SetEnabled(false);
  EXPECT_TRUE(Near(At(Paint(), 400, 300), kRed));
  high->gameObject()->SetActive(false);
  EXPECT_TRUE(Near(At(Paint(), 400, 300), kBlack));
}

TEST_F(PictureInterfaceTest, MasksAndRectMasksClipWhatIsBelowThem) {
  struct Case {
    bool stencil;         // Mask, else RectMask2D
    bool showMaskGraphic;
    Pixel inside;         // at the screen centre
  };
  const Case cases[] = {{true, true, kGreen}, {true, false, kGreen}, {false, true, kGreen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stencil << c.showMaskGraphic);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    ui::Canvas* canvas = MakeCanvas("canvas");
    Image* mask = Graphic(RectOf(canvas), {100, 100}, {400, 300}, Color::red());
    if (c.stencil) {
      mask->gameObject()->AddComponent<ui::Mask>()->showMaskGraphic = c.showMaskGraphic;
    } else {
      mask->gameObject()->AddComponent<ui::RectMask2D>();
    }
    // The child covers 300 x 300 around the centre; only the mask's 100 x 100 shows it.
    Graphic(mask->rectTransform(), {300, 300}, {400, 300}, Color::green());
    // A sibling after the mask is not masked.
    Graphic(RectOf(canvas), {20, 20}, {600, 300}, Color::blue());
    const picture::Surface& s = Paint();
    EXPECT_TRUE(Near(At(s, 400, 300), c.inside));
    EXPECT_TRUE(Near(At(s, 350, 250), kGreen));
    EXPECT_TRUE(Near(At(s, 449, 349), kGreen));
    EXPECT_TRUE(Near(At(s, 349, 300), kBlack));
    EXPECT_TRUE(Near(At(s, 450, 300), kBlack));
    EXPECT_TRUE(Near(At(s, 400, 360), kBlack));
    EXPECT_TRUE(Near(At(s, 600, 300), kBlue));
  }
}

TEST_F(PictureInterfaceTest, TemplatesCarryMasks) {
  ui::RegisterUiComponents();
  std::string err;
  auto t = Template::Parse(R"({"name": "Panel", "rectTransform": {"sizeDelta": [800, 600]},
    "components": [{"type": "Canvas"}],
    "children": [
      {"name": "Window", "rectTransform": {"sizeDelta": [100, 100]},
       "components": [{"type": "Image", "fields": {"color": "#FF0000"}}, {"type": "Mask", "fields": {"showMaskGraphic": false}}],
       "children": [{"name": "Content", "rectTransform": {"sizeDelta": [300, 300]},
                     "components": [{"type": "Image", "fields": {"color": "#00FF00"}}]}]},
      {"name": "List", "rectTransform": {"sizeDelta": [100, 100], "anchoredPosition": [250, 0]},
       "components": [{"type": "RectMask2D"}],
       "children": [{"name": "Row", "rectTransform": {"sizeDelta": [300, 300]},
                     "components": [{"type": "Image", "fields": {"color": "#0000FF"}}]}]}
    ]})", "Panel", &err);
  ASSERT_NE(t, nullptr) << err;
  Ref<SceneObject> root = t->Instantiate();
  ASSERT_TRUE(root.IsAlive());
  auto* mask = root->transform()->Find("Window")->gameObject()->GetComponent<ui::Mask>();
  ASSERT_NE(mask, nullptr);
  EXPECT_FALSE(mask->showMaskGraphic);
  EXPECT_NE(root->transform()->Find("List")->gameObject()->GetComponent<ui::RectMask2D>(), nullptr);
  const picture::Surface& s = Paint();
  EXPECT_TRUE(Near(At(s, 400, 300), kGreen));
  EXPECT_TRUE(Near(At(s, 340, 300), kBlack));
  EXPECT_TRUE(Near(At(s, 650, 300), kBlue));
  EXPECT_TRUE(Near(At(s, 590, 300), kBlack));
  EXPECT_TRUE(Near(At(s, 650, 360), kBlack));
}

TEST_F(PictureInterfaceTest, AMaskFollowsTheAlphaOfItsTextureAndNestedMasksIntersect) {
  // The mask's texture: left half opaque, right half transparent.
  auto tex = MakeTexture(2, 1, {kWhite, {255, 255, 255, 0}});
  ui::Canvas* canvas = MakeCanvas("canvas");
  auto* outer = Graphic<RawImage>(RectOf(canvas), {200, 100}, {400, 300});
  outer->SetTexture(tex);
  outer->gameObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  // An inner mask of 100 x 200 left of the centre: only the left 100 x 100 shows through both.
  Image* inner = Graphic(outer->rectTransform(), {100, 200}, {350, 300}, Color::white());
  inner->gameObject()->AddComponent<ui::Mask>()->showMaskGraphic = false;
  Graphic(inner->rectTransform(), {400, 400}, {400, 300}, Color::green());
  const picture::Surface& s = Paint();
  EXPECT_TRUE(Near(At(s, 310, 300), kGreen));   // inside both, in the opaque half
  EXPECT_TRUE(Near(At(s, 390, 260), kGreen));
  EXPECT_TRUE(Near(At(s, 420, 300), kBlack));   // inside the outer rectangle, transparent half
  EXPECT_TRUE(Near(At(s, 290, 300), kBlack));   // the outer's opaque half, outside the inner
  EXPECT_TRUE(Near(At(s, 350, 370), kBlack));   // inside the inner, above the outer
  // The stencil is restored: a later graphic paints everywhere.
  Graphic(RectOf(canvas), {800, 600}, {400, 300}, Color(0, 0, 1, 1));
  const picture::Surface& again = Paint();
  EXPECT_TRUE(Near(At(again, 420, 300), kBlue));
  EXPECT_TRUE(Near(At(again, 310, 300), kBlue));
}

TEST_F(PictureInterfaceTest, ATextInksInsideItsRectangleAndNowhereElse) {
  if (!std::filesystem::exists(ui::FreeTypeTextMeasurer::kDefaultFontPath)) GTEST_SKIP() << "no font";
  struct Case {
    const char* text;
    bool freeType;  // measured with the FreeType measurer, else the fixed-advance one
    int fontSize;
  };
  const Case cases[] = {{"Hello", false, 20}, {"Hello, world", true, 24}, {"\xe4\xbd\xa0\xe5\xa5\xbd", true, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    ui::Canvas* canvas = MakeCanvas("canvas");
    auto* text = Graphic<ui::Text>(RectOf(canvas), {240, 40}, {400, 300}, Color::white());  // x 280..520, y 280..320
    text->fontSize = c.fontSize;
    text->alignment = ui::TextAnchor::MiddleCenter;
    if (c.freeType) text->measurer = ui::FreeTypeTextMeasurer::Open(ui::FreeTypeTextMeasurer::kDefaultFontPath);
    text->SetText(c.text);
    const picture::Surface& s = Paint();
    int inside = 0, outside = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) {
        const bool ink = At(s, x, y)[0] > 40;
        const bool in = x >= 280 && x < 520 && y >= 280 && y < 320;
        (in ? inside : outside) += ink;
      }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
    // Grey levels: glyph edges are anti-aliased, not boxes.
    bool grey = false;
    for (int y = 280; y < 320 && !grey; ++y)
      for (int x = 280; x < 520 && !grey; ++x) grey = At(s, x, y)[0] > 20 && At(s, x, y)[0] < 235;
    EXPECT_TRUE(grey);
  }
}

TEST_F(PictureInterfaceTest, TextColourAndRichTextColours) {
  if (!std::filesystem::exists(ui::FreeTypeTextMeasurer::kDefaultFontPath)) GTEST_SKIP() << "no font";
  ui::Canvas* canvas = MakeCanvas("canvas");
  auto* text = Graphic<ui::Text>(RectOf(canvas), {400, 60}, {400, 300}, Color::white());
  text->fontSize = 40;
  text->SetText("<color=#FF0000>MMMM</color><color=#0000FF>MMMM</color>");
  const picture::Surface& s = Paint();
  int red = 0, blue = 0, other = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      Pixel p = At(s, x, y);
      if (p[0] > 200 && p[1] < 30 && p[2] < 30) ++red;
      else if (p[2] > 200 && p[0] < 30 && p[1] < 30) ++blue;
      else if (p[0] > 60 && p[1] > 60) ++other;  // no white ink: every glyph has its tag's colour
    }
  EXPECT_GT(red, 50);
  EXPECT_GT(blue, 50);
  EXPECT_EQ(other, 0);
}

}  // namespace
