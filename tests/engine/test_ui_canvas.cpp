/*
 * Checks how canvases take their size, scale and drawing order, and how points travel between the
 * screen, the world and a rectangle. A canvas without a camera maps world units straight to pixels
 * from the lower left, while a camera canvas goes through the camera's projection, so most
 * conversions are tested both ways. Changed settings take effect when a frame runs or when the
 * component's own update method is called, so the tests do one of these before reading sizes that
 * depend on them. The last tests cover a destroyed camera and the way groups pass alpha and input
 * state down.
 */
#include <gtest/gtest.h>

#include "engine/ui/RectTransformUtility.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class CanvasTest : public UiTest {};

TEST_F(CanvasTest, OverlayCanvasCoversTheScreenAndFollowsItsSize) {
  Canvas* c = MakeCanvas("c");
  RectTransform* rt = c->rectTransform();
  ExpectNear(rt->rect().size(), Vector2(800, 600));
  // The position is the centre of the 800 by 600 screen, as one unit is one pixel here.
  ExpectNear(rt->position(), Vector3(400, 300, 0));
  Application::SetScreenSize(1334, 750);
  Runtime::Instance().Frame();
  ExpectNear(rt->rect().size(), Vector2(1334, 750));
  // Corner 2 is the one with the largest x and y, so it lands on the screen size itself.
  ExpectNear(rt->GetWorldCorners()[2], Vector3(1334, 750, 0));
}

TEST_F(CanvasTest, ScalerSetsTheScaleFactor) {
  struct Case {
    CanvasScaler::ScreenMatchMode mode;
    float match;
    int w, h;
    float expect;
  };
  // The reference is 1334 by 750. Matching takes the width ratio at 0, the height ratio at 1 and
  // blends them on a logarithmic scale between: ratios 2 and 1 at 0.5 give the square root of 2,
  // not 1.5. For 2668 by 1125 the ratios are 2 and 1.5, of which Expand takes the smaller and
  // Shrink the larger.
  const Case cases[] = {
      {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.0f, 2668, 1500, 2.0f},
      {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1.0f, 1334, 1500, 2.0f},
      {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, 2668, 750, std::sqrt(2.0f)},
      {CanvasScaler::ScreenMatchMode::Expand, 0.0f, 2668, 1125, 1.5f},
      {CanvasScaler::ScreenMatchMode::Shrink, 0.0f, 2668, 1125, 2.0f},
  };
  for (const auto& k : cases) {
    // Clears the canvas of the previous case, so the size is set and the scene built again each
    // time.
    Runtime::Reset();
    Application::SetScreenSize(k.w, k.h);
    Canvas* c = MakeCanvas("c");
    auto* s = c->gameObject()->AddComponent<CanvasScaler>();
    s->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    s->referenceResolution = {1334, 750};
    s->screenMatchMode = k.mode;
    s->matchWidthOrHeight = k.match;
    // Applies the settings directly, so no frame is needed before the factor is read.
    s->Handle();
    EXPECT_NEAR(c->scaleFactor(), k.expect, 1e-4);
    // The canvas rectangle times the factor is the screen.
    EXPECT_NEAR(c->rectTransform()->rect().width * k.expect, static_cast<float>(k.w), 0.05f);
    EXPECT_NEAR(c->rectTransform()->lossyScale().x, k.expect, 1e-4);
  }
}

TEST_F(CanvasTest, RootCanvasUnderAPlainParentTakesItsWorldScale) {
  for (float parentScale : {1.0f, 0.5f}) {
    Runtime::Reset();
    Application::SetScreenSize(2668, 1500);
    auto system = SceneObject::Create("UISystem");
    system->transform()->SetLocalScale(Vector3(parentScale, parentScale, parentScale));
    Canvas* c = MakeCanvas("GUI");
    c->transform()->SetParent(system->transform(), false);
    auto* s = c->gameObject()->AddComponent<CanvasScaler>();
    s->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    s->referenceResolution = {1334, 750};
    s->Handle();
    Runtime::Instance().Frame();
    // The factor is 2668 / 1334 = 2 for either parent. Under a parent scale of 0.5 the canvas
    // needs a local scale of 4 to reach it.
    EXPECT_NEAR(c->rectTransform()->lossyScale().x, 2.0f, 1e-4) << parentScale;
    // A screen point 200 pixels right of the centre is 100 canvas units right of it.
    Vector2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(c->rectTransform(), {1534, 750}, nullptr,
                                                                         &local));
    // The centre is at (1334, 750), so the point is 200 pixels to the right, and 200 / 2 = 100
    // canvas units.
    ExpectNear(local, Vector2(100, 0));
  }
}

TEST_F(CanvasTest, SortingPutsOverlayAboveCameraCanvasesThenOrder) {
  TestCamera cam;
  Canvas* a = MakeCanvas("a", 5);
  Canvas* b = MakeCanvas("b", -1);
  Canvas* camCanvas = MakeCanvas("cam", 100);
  camCanvas->renderMode = RenderMode::ScreenSpaceCamera;
  camCanvas->SetWorldCamera(&cam);
  Canvas* d = MakeCanvas("d", 5);
  auto nested = SceneObject::Create("nested", Ref<SceneObject>(b->gameObject()));
  auto* n = nested->AddComponent<Canvas>();
  EXPECT_FALSE(n->isRootCanvas());
  EXPECT_EQ(n->rootCanvas(), b);
  EXPECT_EQ(n->sortingOrder(), -1);  // inherited
  // Until this is set the nested canvas reports the order of its root. Its own order counts from
  // here on.
  n->overrideSorting = true;
  n->SetSortingOrder(7);
  EXPECT_EQ(n->sortingOrder(), 7);
  auto sorted = Canvas::SortedCanvases();
  // The camera canvas comes first in spite of its order of 100, since overlay canvases are placed
  // after it. Among those the order decides, and a and d, both at 5, stay in the order they were
  // created.
  std::vector<Canvas*> want{camCanvas, b, a, d, n};
  EXPECT_EQ(sorted, want);
}

TEST_F(CanvasTest, OverlayScreenPointConversions) {
  Canvas* c = MakeCanvas("c");
  // The rectangle is centred at (500, 350) and spans 400 to 600 across and 300 to 400 up. The edge
  // checks below depend on these numbers.
  RectTransform* r = MakeRect("r", c->rectTransform(), {200, 100}, {100, 50});
  Vector2 local;
  // The screen centre is 100, 50 below-left of the rectangle's centre.
  ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(r, {400, 300}, nullptr, &local));
  ExpectNear(local, Vector2(-100, -50));
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(r, {400, 300}, nullptr));  // on the min edge
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(r, {399, 300}, nullptr));
  // The lower and left edges belong to the rectangle and the upper and right ones do not, so two
  // rectangles that touch do not both claim a point on the shared edge.
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(r, {599.5f, 399.5f}, nullptr));
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(r, {600, 400}, nullptr));  // max edge
  Vector3 world;
  ASSERT_TRUE(RectTransformUtility::ScreenPointToWorldPointInRectangle(r, {10, 20}, nullptr, &world));
  ExpectNear(world, Vector3(10, 20, 0));
}

TEST_F(CanvasTest, CameraCanvasProjectionRoundTrips) {
  TestCamera cam({0, 0, -10}, 60.0f);
  Canvas* c = MakeCanvas("c");
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->planeDistance = 10.0f;
  c->SetWorldCamera(&cam);
  RectTransform* rt = c->rectTransform();
  // The canvas plane sits 10 in front of the camera and fills the view.
  ExpectNear(rt->position(), Vector3(0, 0, 0));
  EXPECT_EQ(c->eventCamera(), &cam);
  RectTransform* r = MakeRect("r", rt, {800, 600});
  // Anchors at opposite corners with no size delta stretch the rectangle over its parent, so it
  // covers the same area as the canvas.
  r->SetAnchors({0, 0}, {1, 1});
  r->SetSizeDelta({0, 0});
  const Vector2 points[] = {{400, 300}, {0, 300}, {800, 0}, {123, 456}};
  for (Vector2 s : points) {
    SCOPED_TRACE(s.x);
    Vector3 world;
    // The point is cast onto the plane and then projected back, so an error in either direction
    // shows up as a difference from the starting pixel.
    ASSERT_TRUE(RectTransformUtility::ScreenPointToWorldPointInRectangle(r, s, &cam, &world));
    EXPECT_NEAR(world.z, 0.0f, 1e-3);
    Vector2 back = RectTransformUtility::WorldToScreenPoint(&cam, world);
    ExpectNear(back, s, 1e-2f);
    Vector2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(r, s, &cam, &local));
    // Local canvas units are screen pixels from the centre.
    ExpectNear(local, Vector2(s.x - 400, s.y - 300), 1e-2f);
  }
  // The screen centre maps to the plane's centre; the left edge to the left border.
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(r, {0, 300}, &cam));
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(r, {-1, 300}, &cam));
}

TEST_F(CanvasTest, PlaneBehindTheCameraIsMissed) {
  TestCamera cam({0, 0, 10}, 60.0f);  // the rectangle at z 0 is behind it
  auto o = SceneObject::Create("world");
  RectTransform* r = EnsureRectTransform(o.Get());
  r->SetSizeDelta({1000, 1000});
  // Starts at a value other than zero, so the check after the call proves that a miss writes zero
  // to the output.
  Vector3 world(1, 1, 1);
  EXPECT_FALSE(RectTransformUtility::ScreenPointToWorldPointInRectangle(r, {400, 300}, &cam, &world));
  ExpectNear(world, Vector3(0, 0, 0));
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(r, {400, 300}, &cam));
  EXPECT_LT(cam.WorldToScreenPoint(Vector3(0, 0, 0)).z, 0.0f);
  // A plane seen edge-on is missed too.
  TestCamera side({0, 0, -10});
  // Turned by 90 degrees, the plane contains the view direction. The ray through the screen centre
  // then runs along it and has no single crossing point.
  r->SetLocalEulerAngles(Vector3(0, 90, 0));
  EXPECT_FALSE(RectTransformUtility::ScreenPointToWorldPointInRectangle(r, {400, 300}, &side, &world));
}

// Joins the camera to a component so that its life ends with its scene object, which lets the test
// destroy a camera that a canvas still refers to.
struct CameraComponent : Component, TestCamera {};

TEST_F(CanvasTest, DestroyedCameraComponentReadsAsNone) {
  auto camObj = SceneObject::Create("cam");
  auto* cam = camObj->AddComponent<CameraComponent>();
  Canvas* c = MakeCanvas("c");
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->SetWorldCamera(cam);
  EXPECT_EQ(c->worldCamera(), cam);
  DestroyImmediate(camObj);
  EXPECT_EQ(c->worldCamera(), nullptr);
  EXPECT_EQ(c->eventCamera(), nullptr);
  // The mode still asks for a camera here, but with none left the canvas is centred on the screen
  // again.
  c->Refresh();  // falls back to covering the screen as an overlay
  ExpectNear(c->rectTransform()->position(), Vector3(400, 300, 0));
}

TEST_F(CanvasTest, CanvasGroupsCombine) {
  Canvas* c = MakeCanvas("c");
  RectTransform* a = MakeRect("a", c->rectTransform());
  RectTransform* b = MakeRect("b", a);
  auto* ga = a->gameObject()->AddComponent<CanvasGroup>();
  auto* gb = b->gameObject()->AddComponent<CanvasGroup>();
  ga->SetAlpha(0.5f);
  gb->SetAlpha(0.5f);
  // Alpha multiplies down the tree: 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(GroupAlpha(b->gameObject()), 0.25f);
  ga->interactable = false;
  EXPECT_FALSE(GroupsInteractable(b->gameObject()));
  // Cuts the group off from those above it, for input and alpha alike, so its own 0.5 is what
  // remains.
  gb->ignoreParentGroups = true;
  EXPECT_TRUE(GroupsInteractable(b->gameObject()));
  EXPECT_FLOAT_EQ(GroupAlpha(b->gameObject()), 0.5f);
  // Values above 1 are clamped when they are set.
  ga->SetAlpha(3.0f);
  EXPECT_FLOAT_EQ(ga->alpha, 1.0f);
}

}  // namespace
