/*
 * Checks how a rectangle's anchors, pivot, size delta and anchored position turn into local
 * positions, sizes and world corners. The tests build small parent and child trees, change one
 * through its setters and compare the result with numbers worked out by hand, mostly against a 400
 * x 300 parent centred on the world origin. They also cover the ways a change spreads: a parent's
 * resize reaches its descendants and their listeners, and a new parent or a replaced transform
 * keeps the placement. Corners are indexed bottom-left, top-left, top-right, bottom-right.
 */
#include <gtest/gtest.h>

#include "ui_test_util.h"

using namespace uitest;

namespace {

class RectMath : public UiTest {};

struct CornerCase {
  const char* name;
  Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPos;
  Vector2 expectMin, expectMax;  // world corners (bottom-left, top-right), parent at origin
};

// Parent: 400 x 300, pivot at its centre, at the world origin: its rectangle spans
// (-200, -150) .. (200, 150).
TEST_F(RectMath, AnchorsAndPivotsGiveWorldCorners) {
  // For "stretch x, offset" the width is 400 - 100 = 300 and pivot x 0 sits on the parent's left
  // edge moved by 50, so x runs from -150 to 150. The height is 30 about y = 10, so y runs from -5
  // to 25.
  const CornerCase cases[] = {
      {"centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {-50, -25}, {50, 25}},
      {"bottom-left anchor, pivot 0", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}, {-190, -130}, {-90, -80}},
      {"top-right anchor, pivot 1", {1, 1}, {1, 1}, {1, 1}, {100, 50}, {-10, -20}, {90, 80}, {190, 130}},
      {"stretch all", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-200, -150}, {200, 150}},
      {"stretch with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0}, {-190, -130}, {190, 130}},
      {"stretch x, offset", {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {-100, 30}, {50, 10}, {-150, -5}, {150, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pair for each case, so no value set for one case carries over into the next.
    RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
    RectTransform* r = MakeRect("child", parent);
    r->SetAnchors(c.anchorMin, c.anchorMax);
    r->SetPivot(c.pivot);
    r->SetSizeDelta(c.sizeDelta);
    r->SetAnchoredPosition(c.anchoredPos);
    auto w = r->GetWorldCorners();
    ExpectNear(w[0], Vector3(c.expectMin.x, c.expectMin.y, 0));
    ExpectNear(w[2], Vector3(c.expectMax.x, c.expectMax.y, 0));
    ExpectNear(w[1], Vector3(c.expectMin.x, c.expectMax.y, 0));
    ExpectNear(w[3], Vector3(c.expectMax.x, c.expectMin.y, 0));
  }
}

TEST_F(RectMath, WorldCornersFollowParentScaleAndRotation) {
  RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
  parent->SetPosition(Vector3(1000, 500, 0));
  parent->SetLocalScale(Vector3(2, 2, 1));
  parent->SetLocalEulerAngles(Vector3(0, 0, 90));
  RectTransform* r = MakeRect("child", parent, {100, 50}, {10, 0});
  auto w = r->GetWorldCorners();
  // Local (-40, -25) scaled by 2 and turned 90 degrees counter-clockwise about Z: (50, -80).
  ExpectNear(w[0], Vector3(1050, 420, 0));
  // The opposite corner, local (60, 25), doubles to (120, 50), turns to (-50, 120) and moves by
  // (1000, 500).
  ExpectNear(w[2], Vector3(950, 620, 0));
}

TEST_F(RectMath, ParentResizeMovesAndStretchesChildrenAndNotifies) {
  RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
  RectTransform* stretch = MakeRect("stretch", parent);
  stretch->SetAnchors({0, 0}, {1, 1});
  stretch->SetSizeDelta({-20, -20});
  RectTransform* corner = MakeRect("corner", parent, {50, 50});
  corner->SetAnchors({1, 1}, {1, 1});
  corner->SetPivot({1, 1});
  RectTransform* grand = MakeRect("grand", stretch);
  grand->SetAnchors({0, 0}, {0.5f, 1});
  grand->SetSizeDelta({0, 0});
  int calls = 0;
  stretch->dimensionsChanged.push_back([&] { ++calls; });
  // Setting up the anchors and size may already have counted as changes, so the test compares
  // against this starting count and not against zero.
  int grandBefore = grand->dimensionsChangeCount();

  // The change runs down two levels: stretch becomes 600 - 20 by 400 - 20, then grand takes half
  // of that width, 290, and its full height. Each of them must report it once, not once per level
  // or per axis.
  parent->SetSizeDelta({600, 400});
  EXPECT_EQ(stretch->rect().size(), Vector2(580, 380));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(grand->rect().size(), Vector2(290, 380));
  EXPECT_EQ(grand->dimensionsChangeCount(), grandBefore + 1);
  // The corner child keeps its size and stays in the top-right corner.
  EXPECT_EQ(corner->rect().size(), Vector2(50, 50));
  ExpectNear(corner->GetWorldCorners()[2], Vector3(300, 200, 0));
  // Same size again: no notice.
  parent->SetSizeDelta({600, 400});
  EXPECT_EQ(calls, 1);
}

// Hears changes just by sitting on the same object and implementing the interface; unlike
// dimensionsChanged, nothing has to be subscribed.
struct Listener : Component, IRectDimensionsListener {
  int count = 0;
  void OnRectTransformDimensionsChange() override { ++count; }
};

TEST_F(RectMath, ComponentsHearDimensionChanges) {
  RectTransform* r = MakeRect("r", nullptr);
  auto* l = r->gameObject()->AddComponent<Listener>();
  r->SetSizeDelta({200, 100});
  r->SetAnchoredPosition({5, 5});  // a move is not a size change
  EXPECT_EQ(l->count, 1);
}

// The two offsets are set one after the other, so the second setter must leave the first edge in
// place. The off-centre pivot shows that offsets measure from the anchors to the edges whatever
// the pivot: -200 + 10 = -190 on the left, 200 - 30 = 170 on the right.
TEST_F(RectMath, OffsetsRoundTrip) {
  RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
  RectTransform* r = MakeRect("r", parent);
  r->SetAnchors({0, 0}, {1, 1});
  r->SetPivot({0.25f, 0.75f});
  r->SetOffsetMin({10, 20});
  r->SetOffsetMax({-30, -40});
  ExpectNear(r->offsetMin(), Vector2(10, 20));
  ExpectNear(r->offsetMax(), Vector2(-30, -40));
  ExpectNear(r->rect().size(), Vector2(360, 240));
  auto w = r->GetWorldCorners();
  ExpectNear(w[0], Vector3(-190, -130, 0));
  ExpectNear(w[2], Vector3(170, 110, 0));
}

// Either position can be written and the other must follow. The anchor is the parent's bottom-left
// corner, (-200, -150), so anchored (10, 20) is local (-190, -130), and local (0, 0) is anchored
// (200, 150). Depth passes through unchanged.
TEST_F(RectMath, AnchoredPositionAndLocalPositionStayInStep) {
  RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
  RectTransform* r = MakeRect("r", parent);
  r->SetAnchors({0, 0}, {0, 0});
  r->SetAnchoredPosition({10, 20});
  ExpectNear(r->localPosition(), Vector3(-190, -130, 0));
  r->SetLocalPosition(Vector3(0, 0, 5));
  ExpectNear(r->anchoredPosition(), Vector2(200, 150));
  ExpectNear(r->anchoredPosition3D(), Vector3(200, 150, 5));
  r->SetAnchoredPosition3D(Vector3(1, 2, 3));
  ExpectNear(r->localPosition(), Vector3(-199, -148, 3));
  r->SetPosition(Vector3(0, 0, 0));
  ExpectNear(r->anchoredPosition(), Vector2(200, 150));
}

TEST_F(RectMath, SetParentKeepsTheWorldPlacement) {
  RectTransform* a = MakeRect("a", nullptr, {400, 300});
  RectTransform* b = MakeRect("b", nullptr, {200, 200});
  b->SetPosition(Vector3(300, 100, 0));
  b->SetLocalScale(Vector3(2, 2, 1));
  RectTransform* r = MakeRect("r", a, {80, 40}, {30, 10});
  auto before = r->GetWorldCorners();
  r->SetParent(b, true);
  auto after = r->GetWorldCorners();
  for (int i = 0; i < 4; ++i) ExpectNear(after[i], before[i]);
  // Now relative to b: centre (30, 10) is (-270, -90) from b's centre, halved by b's scale.
  ExpectNear(r->anchoredPosition(), Vector2(-135, -45));
  // Without keeping the world placement the local values stay.
  r->SetParent(a, false);
  ExpectNear(r->anchoredPosition(), Vector2(-135, -45));
}

TEST_F(RectMath, ReplacingATransformKeepsItsPlaceAndChildren) {
  auto o = SceneObject::Create("o");
  o->transform()->SetLocalPosition(Vector3(5, 6, 7));
  auto child = SceneObject::Create("child", o);
  // The child still has a plain transform while its parent's is replaced, so it has to be carried
  // over to the new one. Asking again returns the same RectTransform instead of making another.
  RectTransform* r = EnsureRectTransform(o.Get());
  ExpectNear(r->anchoredPosition3D(), Vector3(5, 6, 7));
  EXPECT_EQ(r->childCount(), 1);
  EXPECT_EQ(EnsureRectTransform(o.Get()), r);
  RectTransform* cr = EnsureRectTransform(child.Get());
  EXPECT_EQ(cr->parentRect(), r);
}

TEST_F(RectMath, InsetFromParentEdges) {
  RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
  RectTransform* r = MakeRect("r", parent);
  // Each call fixes one axis and leaves the other alone, so Left and Top combine: x runs from -200
  // + 10 to -140, y from 150 - 20 down to 100.
  r->SetInsetAndSizeFromParentEdge(Edge::Left, 10, 50);
  r->SetInsetAndSizeFromParentEdge(Edge::Top, 20, 30);
  auto w = r->GetWorldCorners();
  ExpectNear(w[1], Vector3(-190, 130, 0));
  ExpectNear(w[3], Vector3(-140, 100, 0));
  r->SetInsetAndSizeFromParentEdge(Edge::Right, 0, 40);
  EXPECT_NEAR(r->GetWorldCorners()[2].x, 200, 1e-3);
}

TEST_F(RectMath, NonFiniteInputIsRefused) {
  RectTransform* r = MakeRect("r", nullptr);
  r->SetSizeDelta({NAN, INFINITY});
  // NaN is unequal to everything, itself included, so this comparison would also fail if NaN had
  // been stored.
  EXPECT_EQ(r->sizeDelta(), Vector2(0, 0));
  EXPECT_TRUE(std::isfinite(r->rect().width));
}

}  // namespace
