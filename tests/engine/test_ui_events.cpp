/*
 * Checks which handlers a pointer press, move, drag and release reach, in what order and with what
 * data. Test components append "object:event" strings to the shared g_trace, and tests compare the
 * whole list, so a missing, extra or reordered event fails. Pointers are driven directly through
 * the EventSystem, through injected Input followed by a frame, or bypassed with ExecuteEvents. The
 * fixture must build the event system and canvas and empty the trace before a test adds its own
 * boxes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Time.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

// Outlives the fixture objects because it is a global, so SetUp must clear it or one test's events
// would leak into the next.
std::vector<std::string> g_trace;

// Listens to the full set of pointer events. While it is the sole tracing component in a test,
// seen[i] belongs to the same event as g_trace[i], which is how the tests pick an index.
struct Recorder : Component,
                  IPointerEnterHandler,
                  IPointerExitHandler,
                  IPointerDownHandler,
                  IPointerUpHandler,
                  IPointerClickHandler,
                  IInitializePotentialDragHandler,
                  IBeginDragHandler,
                  IDragHandler,
                  IEndDragHandler,
                  IDropHandler {
  std::vector<PointerEventData> seen;
  void Add(const char* k, PointerEventData& d) {
    g_trace.push_back(gameObject()->name + ":" + k);
    // Stored by value, so a later move or release cannot alter what an earlier handler saw.
    seen.push_back(d);
  }
  void OnPointerEnter(PointerEventData& d) override { Add("Enter", d); }
  void OnPointerExit(PointerEventData& d) override { Add("Exit", d); }
  void OnPointerDown(PointerEventData& d) override { Add("Down", d); }
  void OnPointerUp(PointerEventData& d) override { Add("Up", d); }
  void OnPointerClick(PointerEventData& d) override { Add("Click", d); }
  void OnInitializePotentialDrag(PointerEventData& d) override { Add("InitDrag", d); }
  void OnBeginDrag(PointerEventData& d) override { Add("BeginDrag", d); }
  void OnDrag(PointerEventData& d) override { Add("Drag", d); }
  void OnEndDrag(PointerEventData& d) override { Add("EndDrag", d); }
  void OnDrop(PointerEventData& d) override { Add("Drop", d); }
};

// Has no down handler, so a press on it shows that a click handler alone is enough to become the
// pressed object.
struct ClickOnly : Component, IPointerClickHandler {
  int clicks = 0;
  void OnPointerClick(PointerEventData&) override {
    ++clicks;
    g_trace.push_back(gameObject()->name + ":Click");
  }
};
struct UpOnly : Component, IPointerUpHandler, IPointerDownHandler {
  void OnPointerDown(PointerEventData&) override { g_trace.push_back(gameObject()->name + ":Down"); }
  void OnPointerUp(PointerEventData&) override { g_trace.push_back(gameObject()->name + ":Up"); }
};
// Leaves out the potential-drag handler, so traces with this component start at BeginDrag with no
// InitDrag before it.
struct DragOnly : Component, IBeginDragHandler, IDragHandler, IEndDragHandler {
  void OnBeginDrag(PointerEventData&) override { g_trace.push_back(gameObject()->name + ":BeginDrag"); }
  void OnDrag(PointerEventData&) override { g_trace.push_back(gameObject()->name + ":Drag"); }
  void OnEndDrag(PointerEventData&) override { g_trace.push_back(gameObject()->name + ":EndDrag"); }
};

struct RejectLeftHalf : Component, ICanvasRaycastFilter {
  // The limit is in screen pixels, not local to the object: x 390 is refused, 400 and 410 pass.
  bool IsRaycastLocationValid(const Vector2& s, const ICameraProjection*) const override { return s.x >= 400; }
};

class Events : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_trace.clear();
    auto es = SceneObject::Create("EventSystem");
    events = es->AddComponent<EventSystem>();
    canvas = MakeCanvas("canvas");
  }
  // A graphic centred at screen (x, y).
  RectTransform* Box(const std::string& name, RectTransform* parent, float x, float y, float w = 100, float h = 100) {
    // A null parent means the canvas itself.
    RectTransform* r = MakeRect(name, parent ? parent : canvas->rectTransform(), {w, h});
    // Set after parenting, and in world space, so a nested box also lands at the given point
    // whatever its parent's position.
    r->SetPosition(Vector3(x, y, 0));
    r->gameObject()->AddComponent<Image>();
    return r;
  }
  EventSystem* events = nullptr;
  Canvas* canvas = nullptr;
};

using Trace = std::vector<std::string>;

TEST_F(Events, PressDragReleaseOrder) {
  RectTransform* b = Box("b", nullptr, 400, 300);
  auto* rec = b->gameObject()->AddComponent<Recorder>();
  events->PointerDown(0, {400, 300});
  events->PointerMove(0, {405, 300});  // inside the threshold of 10 pixels
  EXPECT_EQ(g_trace, (Trace{"b:Enter", "b:Down", "b:InitDrag"}));
  // 12 pixels from the press passes the threshold. This one move sends BeginDrag and the first
  // Drag together, so two moves give two Drags.
  events->PointerMove(0, {412, 300});
  events->PointerMove(0, {430, 310});
  events->PointerUp(0, {430, 310});
  // Released over the object that was both pressed and dragged: it still counts as a click
  // (a drop goes only to other objects).
  EXPECT_EQ(g_trace, (Trace{"b:Enter", "b:Down", "b:InitDrag", "b:BeginDrag", "b:Drag", "b:Drag", "b:Up", "b:Click",
                            "b:EndDrag", "b:Exit"}));
  // Pointer data as the handlers saw it.
  const PointerEventData& begin = rec->seen[3];
  EXPECT_EQ(begin.pointerId, 0);
  ExpectNear(begin.pressPosition, Vector2(400, 300));
  ExpectNear(begin.position, Vector2(412, 300));
  // The delta runs from the previous move (412 - 405 = 7), even though that move raised no event,
  // while pressPosition stays at 400.
  ExpectNear(begin.delta, Vector2(7, 0));
  EXPECT_TRUE(rec->seen[5].dragging);
  // Entry 5 is the second Drag: 430 - 412 = 18 across and 310 - 300 = 10 up.
  ExpectNear(rec->seen[5].delta, Vector2(18, 10));
  EXPECT_EQ(rec->seen[5].pointerDrag.Get(), b->gameObject());
}

TEST_F(Events, ClickOrderAndClickCount) {
  RectTransform* b = Box("b", nullptr, 400, 300);
  auto* rec = b->gameObject()->AddComponent<Recorder>();
  events->PointerDown(0, {400, 300});
  // Moving 2 across and 1 up stays below the drag threshold, so no BeginDrag appears between
  // InitDrag and Up.
  events->PointerUp(0, {402, 301});
  EXPECT_EQ(g_trace, (Trace{"b:Enter", "b:Down", "b:InitDrag", "b:Up", "b:Click", "b:Exit"}));
  // Entry 4 is the Click, after Enter, Down, InitDrag and Up.
  EXPECT_EQ(rec->seen[4].clickCount, 1);
  Runtime::Instance().Frame();
  events->PointerDown(0, {400, 300});
  events->PointerUp(0, {400, 300});
  // The last entry is the Exit that follows the click; it still carries the click count and time.
  EXPECT_EQ(rec->seen.back().clickCount, 2);
  float second = rec->seen.back().clickTime;
  EXPECT_FLOAT_EQ(second, Time::unscaledTime());
  // A pause of one second is too long for a repeated click, so the count starts again at 1 instead
  // of reaching 3.
  Runtime::Instance().RunSeconds(1.0);
  events->PointerDown(0, {400, 300});
  events->PointerUp(0, {400, 300});
  EXPECT_EQ(rec->seen.back().clickCount, 1);
  EXPECT_GT(rec->seen.back().clickTime, second);
}

TEST_F(Events, ReleaseElsewhereIsNoClick) {
  RectTransform* b = Box("b", nullptr, 400, 300);
  b->gameObject()->AddComponent<ClickOnly>();
  b->gameObject()->AddComponent<UpOnly>();
  events->PointerDown(0, {400, 300});
  // The box spans x 350 to 450, so this release misses it. Up still goes to the object that was
  // pressed, but the click is dropped.
  events->PointerUp(0, {700, 100});
  EXPECT_EQ(g_trace, (Trace{"b:Down", "b:Up"}));
}

TEST_F(Events, HandlersBubbleToParents) {
  RectTransform* parent = Box("parent", nullptr, 400, 300, 300, 300);
  RectTransform* child = Box("child", parent, 400, 300, 50, 50);
  parent->gameObject()->AddComponent<ClickOnly>();
  events->PointerDown(0, {400, 300});
  // Read while the pointer is still down, when the press fields are set.
  PointerEventData* d = events->GetPointerData(0);
  ASSERT_NE(d, nullptr);
  // The raw press is the graphic that was hit; pointerPress is the ancestor whose handler takes
  // the event. The child has no handler, so the two differ.
  EXPECT_EQ(d->rawPointerPress.Get(), child->gameObject());
  EXPECT_EQ(d->pointerPress.Get(), parent->gameObject());
  events->PointerUp(0, {400, 300});
  EXPECT_EQ(g_trace, (Trace{"parent:Click"}));
}

TEST_F(Events, DragTakesThePressFromAClickHandler) {
  RectTransform* list = Box("list", nullptr, 400, 300, 300, 300);
  list->gameObject()->AddComponent<DragOnly>();
  RectTransform* item = Box("item", list, 400, 300, 50, 50);
  item->gameObject()->AddComponent<ClickOnly>();
  item->gameObject()->AddComponent<UpOnly>();
  events->PointerDown(0, {400, 300});
  events->PointerMove(0, {400, 340});
  // The release is 40 pixels away from the last move, so it first counts as a move and causes the
  // second Drag. It lands on the item again, yet no Click follows, because the item received its
  // Up and lost the press when the list began dragging.
  events->PointerUp(0, {400, 300});
  EXPECT_EQ(g_trace, (Trace{"item:Down", "list:BeginDrag", "item:Up", "list:Drag", "list:Drag", "list:EndDrag"}));
}

TEST_F(Events, TopmostGraphicWins) {
  Canvas* top = MakeCanvas("top", 10);
  RectTransform* low = Box("low", nullptr, 400, 300);
  RectTransform* mid = Box("mid", nullptr, 400, 300);  // later sibling: drawn above low
  RectTransform* high = MakeRect("high", top->rectTransform(), {100, 100});
  high->SetPosition(Vector3(400, 300, 0));
  high->gameObject()->AddComponent<Image>();
  // Hits come back front to back: the top canvas first, then the later sibling before the earlier
  // one.
  auto hits = events->RaycastAll({400, 300});
  ASSERT_EQ(hits.size(), 3u);  // the three boxes; canvases draw nothing
  EXPECT_EQ(hits[0].gameObject.Get(), high->gameObject());
  EXPECT_EQ(hits[1].gameObject.Get(), mid->gameObject());
  EXPECT_EQ(hits[2].gameObject.Get(), low->gameObject());
  // Without a raycaster the top canvas takes no hits.
  DestroyImmediate(top->gameObject()->GetComponent<GraphicRaycaster>());
  EXPECT_EQ(events->RaycastAll({400, 300})[0].gameObject.Get(), mid->gameObject());
}

TEST_F(Events, RaycastFiltersGroupsAndTargets) {
  RectTransform* low = Box("low", nullptr, 400, 300);
  RectTransform* high = Box("high", nullptr, 400, 300);
  // Gives the frontmost object hit, or null when nothing is hit.
  auto first = [&](Vector2 p) {
    auto hits = events->RaycastAll(p);
    return hits.empty() ? nullptr : hits[0].gameObject.Get();
  };
  EXPECT_EQ(first({400, 300}), high->gameObject());
  // The filter stays on for the rest of the test, so later probes use x 410, which it accepts; a
  // miss there must come from the setting under test.
  high->gameObject()->AddComponent<RejectLeftHalf>();
  EXPECT_EQ(first({390, 300}), low->gameObject());
  EXPECT_EQ(first({410, 300}), high->gameObject());
  auto* g = high->gameObject()->AddComponent<CanvasGroup>();
  g->blocksRaycasts = false;
  EXPECT_EQ(first({410, 300}), low->gameObject());
  // Restored before the next step so that raycastTarget alone explains the following miss.
  g->blocksRaycasts = true;
  high->gameObject()->GetComponent<Image>()->raycastTarget = false;
  EXPECT_EQ(first({410, 300}), low->gameObject());
  low->gameObject()->SetActive(false);
  EXPECT_EQ(first({410, 300}), nullptr);
  EXPECT_FALSE(events->IsPointerOverGameObject(0));
}

TEST_F(Events, InputPointerEventsAreDispatchedEachFrame) {
  RectTransform* b = Box("b", nullptr, 400, 300);
  b->gameObject()->AddComponent<ClickOnly>();
  // Injected input waits for the next engine frame, so press and release each get a frame of their
  // own.
  Input::PointerDown(3, glm::vec2(400, 300));
  Runtime::Instance().Frame();
  Input::PointerUp(3, glm::vec2(400, 300));
  Runtime::Instance().Frame();
  EXPECT_EQ(g_trace, (Trace{"b:Click"}));
  EXPECT_EQ(EventSystem::current(), events);
}

TEST_F(Events, PassingAnEventOnToAnotherObject) {
  RectTransform* src = Box("src", nullptr, 400, 300);
  RectTransform* target = Box("target", nullptr, 100, 100);
  auto* rec = target->gameObject()->AddComponent<Recorder>();
  PointerEventData d;
  d.position = {400, 300};
  // Execute does no raycast: the event position lies over src, yet target receives it. The result
  // says whether a handler ran, so an object without one, a null object and a disabled component
  // each give false.
  EXPECT_TRUE(ExecuteEvents::Execute(target->gameObject(), d, EventKind::Drag));
  EXPECT_FALSE(ExecuteEvents::Execute(src->gameObject(), d, EventKind::Drag));
  EXPECT_FALSE(ExecuteEvents::Execute(nullptr, d, EventKind::Drag));
  rec->SetEnabled(false);
  EXPECT_FALSE(ExecuteEvents::Execute(target->gameObject(), d, EventKind::Drag));
  EXPECT_EQ(g_trace, (Trace{"target:Drag"}));
}

TEST_F(Events, DestroyingTheDraggedObjectMidDragIsHarmless) {
  RectTransform* b = Box("b", nullptr, 400, 300);
  b->gameObject()->AddComponent<Recorder>();
  events->PointerDown(0, {400, 300});
  events->PointerMove(0, {400, 340});
  // From here the recorder is gone, so the test keeps no pointer to it. The later move and release
  // must add nothing, not even Up or EndDrag.
  DestroyImmediate(b->gameObject());
  events->PointerMove(0, {400, 360});
  events->PointerUp(0, {400, 360});
  EXPECT_EQ(g_trace, (Trace{"b:Enter", "b:Down", "b:InitDrag", "b:BeginDrag", "b:Drag"}));
}

TEST_F(Events, CameraCanvasEventsCarryTheCamera) {
  TestCamera cam({0, 0, -10});
  canvas->renderMode = RenderMode::ScreenSpaceCamera;
  canvas->planeDistance = 10.0f;
  canvas->SetWorldCamera(&cam);
  RectTransform* b = MakeRect("b", canvas->rectTransform(), {100, 100});
  b->gameObject()->AddComponent<Image>();
  auto* rec = b->gameObject()->AddComponent<Recorder>();
  // The box is centred at (400, 300) and reaches 50 pixels each way, so a point 40 away hits; the
  // later press, 60 away, misses.
  events->PointerDown(0, {440, 340});
  events->PointerUp(0, {440, 340});
  ASSERT_FALSE(rec->seen.empty());
  EXPECT_EQ(rec->seen.back().pressEventCamera(), &cam);
  EXPECT_EQ(g_trace.back(), "b:Exit");
  g_trace.clear();
  events->PointerDown(0, {460, 360});  // outside the 100 x 100 centre box
  EXPECT_TRUE(g_trace.empty());
}

}  // namespace

namespace {
TEST_F(Events, DropGoesToTheObjectUnderTheReleasedDrag) {
  RectTransform* src = Box("src", nullptr, 200, 300);
  src->gameObject()->AddComponent<DragOnly>();
  RectTransform* slot = Box("slot", nullptr, 600, 300);
  slot->gameObject()->AddComponent<Recorder>();
  events->PointerDown(-1, {200, 300});  // mouse: keeps hovering after the release
  events->PointerMove(-1, {600, 300});
  events->PointerUp(-1, {600, 300});
  // The move updates hovering before it starts the drag, so Enter comes first. Drop reaches the
  // slot before the source gets EndDrag, and no Exit follows for the mouse.
  EXPECT_EQ(g_trace, (Trace{"slot:Enter", "src:BeginDrag", "src:Drag", "slot:Drop", "src:EndDrag"}));
  EXPECT_TRUE(events->IsPointerOverGameObject(-1));
}
}  // namespace
