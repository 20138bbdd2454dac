/*
 * Checks where layout groups, fitters, grids and scroll views place their children. Tests build a
 * small tree, run the layout through a forced rebuild, a canvas update or an engine frame, and
 * compare positions worked out by hand. Group results are measured from the parent's top-left
 * corner with y growing downwards, while scroll tests read the content's anchored position.
 * Changing a group's fields is followed by another rebuild before anything is measured.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class LayoutTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // A fixed advance per character makes line breaks, and so text heights, predictable without a
    // real font.
    SetDefaultTextMeasurer(std::make_shared<FixedAdvanceTextMeasurer>());
  }
  static RectTransform* Child(RectTransform* parent, Vector2 size, float prefW = -1, float prefH = -1, float flexW = -1) {
    RectTransform* r = MakeRect("c", parent, size);
    // A negative value means not set. With no value given the child gets no LayoutElement and the
    // group works from its own size.
    if (prefW >= 0 || prefH >= 0 || flexW >= 0) {
      auto* e = r->gameObject()->AddComponent<LayoutElement>();
      e->preferredW = prefW;
      e->preferredH = prefH;
      e->flexibleW = flexW;
    }
    return r;
  }
  // Child position relative to the parent's top-left corner, as (x, distance down).
  static Vector2 TopLeftOf(RectTransform* child) {
    RectTransform* p = child->parentRect();
    // Corner 1 is the top left. Going through world space keeps the result independent of the
    // child's anchors and pivot.
    Vector3 c = p->InverseTransformPoint(child->GetWorldCorners()[1]);
    Rect pr = p->rect();
    // Local y grows upwards, so the distance down is the parent's top edge minus the corner's y.
    return {c.x - pr.xMin(), pr.yMax() - c.y};
  }
};

TEST_F(LayoutTest, HorizontalGroupPlacesChildrenWithPaddingAndSpacing) {
  RectTransform* row = MakeRect("row", nullptr, {500, 100});
  auto* g = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  g->padding = {10, 10, 5, 5};
  g->spacing = 20;
  g->childForceExpandWidth = false;
  g->childForceExpandHeight = false;
  RectTransform* a = Child(row, {50, 30});
  RectTransform* b = Child(row, {70, 40});
  LayoutRebuilder::ForceRebuildLayoutImmediate(row);
  ExpectNear(TopLeftOf(a), Vector2(10, 5));
  // Left padding 10, the first child's 50 and spacing 20 put the second child at 80.
  ExpectNear(TopLeftOf(b), Vector2(80, 5));
  EXPECT_FLOAT_EQ(g->preferredWidth(), 10 + 50 + 20 + 70 + 10);
  // Across the row's direction the tallest child counts, not the sum: 40 plus 5 above and below.
  EXPECT_FLOAT_EQ(g->preferredHeight(), 5 + 40 + 5);
  // Centred alignment shares the surplus.
  g->childAlignment = TextAnchor::MiddleCenter;
  LayoutRebuilder::ForceRebuildLayoutImmediate(row);
  // The inner width is 500 - 20 = 480 and the content 50 + 20 + 70 = 140, so the offset is 10 +
  // 170 = 180. Vertically, 5 + (90 - 30) / 2 = 35.
  ExpectNear(TopLeftOf(a), Vector2(10 + (480 - 140) * 0.5f, 35));
}

TEST_F(LayoutTest, ControlledChildrenShareFlexibleSpace) {
  RectTransform* row = MakeRect("row", nullptr, {400, 50});
  auto* g = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  g->childControlWidth = true;
  g->childControlHeight = true;
  g->childForceExpandWidth = false;
  RectTransform* fixed = Child(row, {0, 0}, 100, 20);
  RectTransform* flex1 = Child(row, {0, 0}, 50, 20, 1);
  RectTransform* flex3 = Child(row, {0, 0}, 50, 20, 3);
  LayoutRebuilder::ForceRebuildLayoutImmediate(row);
  // 400 - 200 preferred = 200 surplus, shared 1 : 3.
  EXPECT_FLOAT_EQ(fixed->rect().width, 100);
  // The preferred 50 plus a quarter of the surplus, 50, gives 100; the next child gets 50 + 150 =
  // 200. The fixed child has no flexible width and stays at 100.
  EXPECT_FLOAT_EQ(flex1->rect().width, 100);
  EXPECT_FLOAT_EQ(flex3->rect().width, 200);
  EXPECT_FLOAT_EQ(flex3->rect().height, 50);  // force-expanded height
  ExpectNear(TopLeftOf(flex3), Vector2(200, 0));
}

TEST_F(LayoutTest, VerticalGroupWithFitterGrowsToItsContent) {
  RectTransform* col = MakeRect("col", nullptr, {200, 10});
  auto* g = col->gameObject()->AddComponent<VerticalLayoutGroup>();
  g->spacing = 5;
  g->childControlHeight = true;
  g->childControlWidth = true;
  g->childForceExpandHeight = false;
  auto* fit = col->gameObject()->AddComponent<ContentSizeFitter>();
  fit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  // A text child: 200 wide, 30 characters of 10 = 300 -> two lines of 20.
  RectTransform* label = MakeRect("label", col, {200, 0});
  auto* t = label->gameObject()->AddComponent<Text>();
  t->fontSize = 20;
  t->SetText(std::string(30, 'x'));
  RectTransform* box = Child(col, {0, 0}, -1, 25);
  LayoutRebuilder::ForceRebuildLayoutImmediate(col);
  EXPECT_FLOAT_EQ(label->rect().height, 40);
  // The column starts only 10 high; the fitter raises it to the preferred 70, two text lines, the
  // spacing and the box.
  EXPECT_FLOAT_EQ(col->rect().height, 40 + 5 + 25);
  ExpectNear(TopLeftOf(box), Vector2(0, 45));
}

TEST_F(LayoutTest, GridFillsRowsThenWraps) {
  RectTransform* grid = MakeRect("grid", nullptr, {250, 300});
  auto* g = grid->gameObject()->AddComponent<GridLayoutGroup>();
  g->cellSize = {50, 40};
  g->spacing = {10, 10};
  std::vector<RectTransform*> cells;
  for (int i = 0; i < 5; ++i) cells.push_back(Child(grid, {1, 1}));
  LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
  // 250 wide fits four 50-wide cells with 10 spacing.
  ExpectNear(TopLeftOf(cells[0]), Vector2(0, 0));
  // Four cells need 4 * 50 + 3 * 10 = 230; a fifth would need 290 and wraps. The fourth starts at
  // 3 * 60 = 180 and the next row at 40 + 10 = 50.
  ExpectNear(TopLeftOf(cells[3]), Vector2(180, 0));
  ExpectNear(TopLeftOf(cells[4]), Vector2(0, 50));
  // The grid replaces the children's own 1 x 1 size with the cell size.
  EXPECT_EQ(cells[4]->rect().size(), Vector2(50, 40));
  EXPECT_FLOAT_EQ(g->preferredHeight(), 90);
  g->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  g->constraintCount = 2;
  g->startCorner = GridLayoutGroup::Corner::UpperRight;
  LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
  // Starting at the upper right swaps the columns, but the block of two stays at the grid's left
  // edge: the first cell is at 60 and the second at 0. The fifth cell opens the third row, 2 * 50
  // = 100 down.
  ExpectNear(TopLeftOf(cells[0]), Vector2(60, 0));
  ExpectNear(TopLeftOf(cells[1]), Vector2(0, 0));
  ExpectNear(TopLeftOf(cells[4]), Vector2(60, 100));
  g->constraintCount = 0;  // treated as one column, no division by zero
  LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
  // In a single column the fifth cell lies 4 * 50 = 200 down.
  ExpectNear(TopLeftOf(cells[4]), Vector2(0, 200));
}

TEST_F(LayoutTest, GridTakesTheLargestConstraintCount) {
  // Templates may set any int; counting rows and columns must not overflow.
  RectTransform* grid = MakeRect("grid", nullptr, {250, 300});
  auto* g = grid->gameObject()->AddComponent<GridLayoutGroup>();
  g->cellSize = {50, 40};
  g->spacing = {10, 10};
  std::vector<RectTransform*> cells;
  for (int i = 0; i < 3; ++i) cells.push_back(Child(grid, {1, 1}));
  g->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  // Rounding up a row count by adding the divisor first, as in 3 + max - 1, would overflow an int,
  // which is undefined behaviour in C++.
  g->constraintCount = std::numeric_limits<int>::max();
  LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
  // Three cells fit in one row, so the third is at 2 * 60 = 120. With the same huge count used for
  // rows they stack instead, and the third is 2 * 50 = 100 down.
  ExpectNear(TopLeftOf(cells[2]), Vector2(120, 0));
  g->constraint = GridLayoutGroup::Constraint::FixedRowCount;
  LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
  ExpectNear(TopLeftOf(cells[2]), Vector2(0, 100));
}

TEST_F(LayoutTest, IgnoredAndInactiveChildrenAreSkipped) {
  RectTransform* row = MakeRect("row", nullptr, {500, 100});
  auto* g = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  g->childForceExpandWidth = false;
  RectTransform* a = Child(row, {50, 30});
  RectTransform* hidden = Child(row, {50, 30});
  hidden->gameObject()->SetActive(false);
  RectTransform* ignored = Child(row, {50, 30});
  ignored->gameObject()->AddComponent<LayoutElement>()->ignore = true;
  RectTransform* b = Child(row, {50, 30});
  LayoutRebuilder::ForceRebuildLayoutImmediate(row);
  EXPECT_FLOAT_EQ(TopLeftOf(a).x, 0);
  // Directly after the first child's 50: a skipped child that still took its slot would push this
  // one to 100 or more.
  EXPECT_FLOAT_EQ(TopLeftOf(b).x, 50);
}

TEST_F(LayoutTest, CanvasUpdateRunsQueuedRebuilds) {
  Canvas* c = MakeCanvas("c");
  RectTransform* row = MakeRect("row", c->rectTransform(), {500, 100});
  auto* g = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  g->childForceExpandWidth = false;
  RectTransform* a = Child(row, {50, 30});
  RectTransform* b = Child(row, {50, 30});
  // Setting up the group has already queued a rebuild, without an explicit request; the frame
  // below must empty the queue.
  EXPECT_GE(LayoutRebuilder::pendingCount(), 1u);
  Runtime::Instance().Frame();
  EXPECT_EQ(LayoutRebuilder::pendingCount(), 0u);
  EXPECT_FLOAT_EQ(TopLeftOf(b).x, 50);
  a->SetSizeDelta({80, 30});
  // Marking the resized child is enough to lay out its row again, and the forced canvas update
  // does it without waiting for a frame.
  LayoutRebuilder::MarkLayoutForRebuild(a);
  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(TopLeftOf(b).x, 80);
}

TEST_F(LayoutTest, ScrollViewNormalisedPositionsAndDrag) {
  auto es = SceneObject::Create("es")->AddComponent<EventSystem>();
  Canvas* c = MakeCanvas("c");
  RectTransform* view = MakeRect("view", c->rectTransform(), {200, 200});
  view->SetPosition(Vector3(400, 300, 0));
  view->gameObject()->AddComponent<Image>();
  auto* sr = view->gameObject()->AddComponent<ScrollRect>();
  RectTransform* content = MakeRect("content", view, {200, 600});
  // Anchor and pivot at the top left make anchoredPosition.y the distance scrolled from the top,
  // in a range of 600 - 200 = 400.
  content->SetAnchors({0, 1}, {0, 1});
  content->SetPivot({0, 1});
  content->SetAnchoredPosition({0, 0});
  sr->content = content;
  sr->horizontal = false;
  sr->movementType = ScrollRect::MovementType::Clamped;
  std::vector<float> seen;
  sr->onValueChanged.AddListener([&](Vector2 p) { seen.push_back(p.y); });
  EXPECT_NEAR(sr->verticalNormalizedPosition(), 1.0f, 1e-4);  // at the top
  sr->SetVerticalNormalizedPosition(0.0f);
  // Normalised 1 is the top and 0 the bottom, so 0 means the full 400 and 0.5 means 200.
  EXPECT_NEAR(content->anchoredPosition().y, 400, 1e-3);
  sr->SetVerticalNormalizedPosition(0.5f);
  EXPECT_NEAR(content->anchoredPosition().y, 200, 1e-3);
  EXPECT_EQ(seen.size(), 2u);
  // The drag starts where the pointer passed the threshold (y 350); from there it moves the
  // content up with the pointer, clamped at the bottom end.
  es->PointerDown(0, {400, 300});
  es->PointerMove(0, {400, 350});
  es->PointerMove(0, {400, 450});
  // The content was at 200 when the drag began, and the pointer has gone 450 - 350 = 100 further,
  // giving 300. The pointer is already outside the view, but the drag continues.
  EXPECT_NEAR(content->anchoredPosition().y, 300, 1e-3);
  EXPECT_TRUE(sr->isDragging());
  es->PointerMove(0, {400, 700});
  // Unclamped this would be 200 + 350 = 550; the Clamped mode stops it at 400.
  EXPECT_NEAR(content->anchoredPosition().y, 400, 1e-3);
  es->PointerUp(0, {400, 700});
  EXPECT_FALSE(sr->isDragging());
  EXPECT_NEAR(sr->verticalNormalizedPosition(), 0.0f, 1e-4);
}

// Counts each drag event but passes on just the even ones, which proves that events reach the
// override and that the base still works when called from it.
struct CountingScroll : ScrollRect {
  int drags = 0;
  void OnDrag(PointerEventData& d) override {
    ++drags;
    if (drags % 2 == 0) ScrollRect::OnDrag(d);
  }
};

TEST_F(LayoutTest, ScrollViewDragCanBeOverridden) {
  auto es = SceneObject::Create("es")->AddComponent<EventSystem>();
  Canvas* c = MakeCanvas("c");
  RectTransform* view = MakeRect("view", c->rectTransform(), {200, 200});
  view->SetPosition(Vector3(400, 300, 0));
  view->gameObject()->AddComponent<Image>();
  auto* sr = view->gameObject()->AddComponent<CountingScroll>();
  sr->content = MakeRect("content", view, {200, 600});
  sr->movementType = ScrollRect::MovementType::Unrestricted;
  es->PointerDown(0, {400, 300});
  es->PointerMove(0, {400, 320});
  es->PointerMove(0, {400, 340});
  es->PointerUp(0, {400, 340});
  // One Drag from each move; the release is at the last position and adds no third.
  EXPECT_EQ(sr->drags, 2);
  // Only the second drag reached the base: 20 pixels past the drag's start at y 320.
  EXPECT_NEAR(sr->content->anchoredPosition().y, 20, 1e-3);
}

}  // namespace

namespace {
TEST_F(LayoutTest, ScrollViewSpringsBackAndGlidesOnTheManualClock) {
  Canvas* c = MakeCanvas("c");
  RectTransform* view = MakeRect("view", c->rectTransform(), {200, 200});
  auto* sr = view->gameObject()->AddComponent<ScrollRect>();
  RectTransform* content = MakeRect("content", view, {200, 600});
  content->SetAnchors({0, 1}, {0, 1});
  content->SetPivot({0, 1});
  content->SetAnchoredPosition({0, -50});  // pulled 50 below the top: out of bounds
  sr->content = content;
  sr->horizontal = false;
  // Frames are stepped by hand, giving the spring time to settle; the half-unit tolerance allows
  // for its slow approach to the edge.
  for (int i = 0; i < 120; ++i) Runtime::Instance().Frame();
  EXPECT_NEAR(content->anchoredPosition().y, 0.0f, 0.5f);
  // A fling glides and slows down to a stop inside the range.
  sr->SetVelocity({0, 300});
  Runtime::Instance().Frame();
  float after1 = content->anchoredPosition().y;
  EXPECT_GT(after1, 0.0f);
  for (int i = 0; i < 600; ++i) Runtime::Instance().Frame();
  // Compared exactly: the velocity must end at zero, not just become very small.
  EXPECT_EQ(sr->velocity(), Vector2(0, 0));
  EXPECT_GT(content->anchoredPosition().y, after1);
  // The scroll range is 400; the extra half unit is tolerance at the bottom end.
  EXPECT_LE(content->anchoredPosition().y, 400.5f);
}
}  // namespace
