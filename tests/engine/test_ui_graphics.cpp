/*
 * Checks the vertices and indices that graphics generate, how modifiers and fill settings change
 * them, and how graphics take part in raycasts and group fading. Tests set properties on a
 * RawImage, Image or EmptyGraphic, then read the mesh back, with a forced rebuild or a dirty mark
 * where a change must be picked up. Expected positions are in the rectangle's local space, so they
 * depend on its pivot.
 */
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class Graphics : public UiTest {};

// Moves every vertex up by 10 (a custom mesh built on top of the graphic's own).
struct Lift : Component, IMeshModifier {
  void ModifyMesh(VertexHelper& vh) override {
    for (int i = 0; i < vh.currentVertCount(); ++i) {
      UIVertex v = vh.GetVertex(i);
      v.position.y += 10;
      vh.SetVertex(i, v);
    }
    // Added after the loop, so this vertex is not lifted itself. It becomes index 4 on a
    // four-vertex rectangle.
    vh.AddVert(Vector3(0, 0, 0), Color::red(), Vector2());
    vh.AddTriangle(0, 1, vh.currentVertCount() - 1);
    vh.AddTriangle(0, 1, 99);  // refused: outside the vertex list
  }
};

TEST_F(Graphics, DefaultMeshIsTheRectangleAndModifiersReshapeIt) {
  RectTransform* r = MakeRect("raw", nullptr, {100, 50});
  auto* raw = r->gameObject()->AddComponent<RawImage>();
  // The UV rectangle starts at 0.5 and is 0.5 wide, so u runs from 0.5 at vertex 0 to 1 at vertex
  // 2.
  raw->SetUVRect(Rect(0.5f, 0, 0.5f, 1));
  raw->color = Color::green();
  const VertexHelper& m = raw->mesh();
  ASSERT_EQ(m.currentVertCount(), 4);
  EXPECT_EQ(m.currentIndexCount(), 6);
  ExpectNear(m.vertices()[0].position, Vector3(-50, -25, 0));
  ExpectNear(m.vertices()[2].uv0, Vector2(1, 1));
  ExpectNear(m.vertices()[0].uv0, Vector2(0.5f, 0));
  EXPECT_EQ(m.vertices()[1].color, Color::green());
  r->gameObject()->AddComponent<Lift>();
  {
    LogCapture logs;
    // Rebuilt inside the capture's scope so that the refused triangle's error is recorded.
    raw->Rebuild();
    EXPECT_TRUE(logs.Contains("outside the vertex list", LogLevel::Error));
  }
  // 4 + 1 vertices and 6 + 3 indices: the refused triangle adds nothing.
  EXPECT_EQ(raw->mesh().currentVertCount(), 5);
  EXPECT_EQ(raw->mesh().currentIndexCount(), 9);
  // The bottom edge at -25 is lifted by 10 to -15.
  ExpectNear(raw->mesh().vertices()[0].position, Vector3(-50, -15, 0));
}

TEST_F(Graphics, ImageFillAndNativeSize) {
  RectTransform* r = MakeRect("img", nullptr, {200, 100});
  // With the pivot at the lower left, local x runs from 0 to 200, so fill edges read directly as
  // widths.
  r->SetPivot({0, 0});
  auto* img = r->gameObject()->AddComponent<Image>();
  img->type = Image::Type::Filled;
  img->fillMethod = Image::FillMethod::Horizontal;
  struct Case {
    float fill, clampedTo;
    int origin;
    float xMin, xMax;
  };
  // A quarter of 200 is 50: origin 0 keeps 0 to 50, origin 1 keeps 150 to 200. An amount of 2 is
  // clamped to 1 and fills the whole width.
  for (Case c : {Case{0.25f, 0.25f, 0, 0, 50}, Case{0.25f, 0.25f, 1, 150, 200}, Case{2.0f, 1.0f, 0, 0, 200}}) {
    img->SetFillAmount(c.fill);
    img->fillOrigin = c.origin;
    // fillOrigin is a plain field, so the mesh must be marked dirty by hand after changing it.
    img->SetVerticesDirty();
    EXPECT_FLOAT_EQ(img->fillAmount(), c.clampedTo);
    const auto& v = img->mesh().vertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].position.x, c.xMin);
    EXPECT_FLOAT_EQ(v[2].position.x, c.xMax);
  }
  // A negative amount leaves nothing to fill, so the mesh has no vertices at all, not a zero-width
  // quad.
  img->SetFillAmount(-1);
  EXPECT_EQ(img->mesh().currentVertCount(), 0);
  auto sprite = std::make_shared<Sprite>();
  sprite->name = "icon";
  sprite->rect = Rect(0, 0, 64, 32);
  img->SetSprite(sprite);
  img->SetNativeSize();
  EXPECT_EQ(r->rect().size(), Vector2(64, 32));
  EXPECT_FLOAT_EQ(img->preferredWidth(), 64);
}

TEST_F(Graphics, EmptyGraphicDrawsNothingButTakesHits) {
  auto* es = SceneObject::Create("es")->AddComponent<EventSystem>();
  Canvas* c = MakeCanvas("c");
  RectTransform* r = MakeRect("hit", c->rectTransform(), {100, 100});
  auto* g = r->gameObject()->AddComponent<EmptyGraphic>();
  EXPECT_EQ(g->mesh().currentVertCount(), 0);
  auto hits = es->RaycastAll({400, 300});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].graphic.Get(), g);
  EXPECT_EQ(hits[0].canvas.Get(), c);
}

TEST_F(Graphics, GroupAlphaFadesTheEffectiveColour) {
  Canvas* c = MakeCanvas("c");
  RectTransform* r = MakeRect("img", c->rectTransform());
  auto* img = r->gameObject()->AddComponent<Image>();
  img->SetColor(Color(1, 1, 1, 0.8f));
  c->gameObject()->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
  // The colour's alpha times the alpha of the group on the parent canvas: 0.8 * 0.5 = 0.4.
  EXPECT_FLOAT_EQ(img->EffectiveColor().a, 0.4f);
  EXPECT_EQ(img->canvas(), c);
  EXPECT_GE(img->verticesDirtyCount(), 1);
}

}  // namespace
