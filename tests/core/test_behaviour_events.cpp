// MyButtonEvent and EventTransfer: the JSON record and its key order, the switches, the forced
// drag ends every tenth drag event, the outline index rule and the canvas held by handle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/script/EventTransfer.h"
#include "core/script/MyButtonEvent.h"
#include "engine/Template.h"
#include "engine/render/Camera.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PolygonCollider2D.h"
#include "engine/ui/Widgets.h"
#include "test_behaviour_support.h"

using namespace behaviour_test;
using engine::SceneObject;
using engine::Vector2;
using engine::ui::PointerEventData;
using VelHelper::EventTransfer;
using Lines = std::vector<std::string>;

namespace {

// It handles the drag events but not clicks, so a click on the transfer adds no line from this
// component.
struct DragTarget : engine::Component,
                    engine::ui::IBeginDragHandler,
                    engine::ui::IDragHandler,
                    engine::ui::IEndDragHandler {
  void OnBeginDrag(PointerEventData&) override { Trace().push_back("begin"); }
  void OnDrag(PointerEventData&) override { Trace().push_back("drag"); }
  void OnEndDrag(PointerEventData&) override { Trace().push_back("end"); }
};

// The whole text is compared because key order and number format both matter: 0.1f must print as
// 0.1 and not as its longer double value, whole floats keep ".0", and the integer click count has
// none.
TEST(MyButtonEventJson, KeysInOrderWithShortFloats) {
  PointerEventData d;
  d.position = Vector2(12.5f, 3.0f);
  d.clickCount = 2;
  d.clickTime = 1.25f;
  d.delta = Vector2(0.1f, -2.0f);
  std::string json = MyButtonEvent::MakeJson(MyButtonEvent::MyButtonEventType::OnDrag, d).ToJson();
  EXPECT_EQ(json,
            R"({"eventType":6,"position":{"x":12.5,"y":3.0},"clickCount":2,"clickTime":1.25,"delta":{"x":0.1,"y":-2.0}})");
}

class ButtonEventTest : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    // The script function traces the raw JSON it receives, so each trace line is one event that
    // passed the switches.
    Run("Btn = {} function Btn.OnEvent(text) TraceLine(text) end");
    auto es = SceneObject::Create("EventSystem");
    events = es->AddComponent<engine::ui::EventSystem>();
    canvas = MakeCanvas("canvas");
    auto* r = MakeRect("hit", canvas->gameObject());
    r->SetPosition(engine::Vector3(400, 300, 0));
    r->gameObject()->AddComponent<engine::ui::Image>();
    button = r->gameObject()->AddComponent<MyButtonEvent>();
    // The blanks around both names are deliberate: the events reach Btn.OnEvent only if the
    // component trims spaces and tabs before the lookup.
    button->CallLuaModel = " Btn ";
    button->CallLuaMethod = "OnEvent\t";
  }
  // Press, drag twice, release, and leave: the event types the script received.
  std::vector<int> Gesture() {
    // Clearing first drops the lines of an earlier gesture, so the returned types belong to this
    // one alone.
    Trace().clear();
    events->PointerDown(0, {400, 300});
    events->PointerMove(0, {420, 300});
    events->PointerMove(0, {430, 305});
    events->PointerUp(0, {430, 305});
    std::vector<int> types;
    for (const auto& line : Trace()) types.push_back(nlohmann::json::parse(line).at("eventType").get<int>());
    return types;
  }
  engine::ui::EventSystem* events = nullptr;
  engine::ui::Canvas* canvas = nullptr;
  MyButtonEvent* button = nullptr;
};

// In the full list 1 is enter, 2 press, 5 begin drag, 6 drag, 3 release, 7 end drag and 4 leave.
// The first move gives both 5 and 6 and the second only 6, so two moves make two sixes. Each
// switch removes its own number and leaves the order of the rest.
TEST_F(ButtonEventTest, SwitchesChooseTheEventsSent) {
  struct Case {
    const char* name;
    // A pointer to the switch to turn off; null means that all stay on.
    bool MyButtonEvent::*off;
    std::vector<int> types;
  } cases[] = {
      {"all on", nullptr, {1, 2, 5, 6, 6, 3, 7, 4}},
      {"drag off", &MyButtonEvent::SendOnDrag, {1, 2, 5, 3, 7, 4}},
      {"enter off", &MyButtonEvent::SendPointerEnter, {2, 5, 6, 6, 3, 7, 4}},
      {"end drag off", &MyButtonEvent::SendEndDrag, {1, 2, 5, 6, 6, 3, 4}},
  };
  for (const auto& c : cases) {
    // The cases share one button, so every switch is set again before one is cleared.
    button->SendOnDrag = button->SendPointerEnter = button->SendEndDrag = true;
    if (c.off) button->*c.off = false;
    EXPECT_EQ(Gesture(), c.types) << c.name;
  }
}

TEST_F(ButtonEventTest, RecordCarriesThePointerData) {
  Trace().clear();
  events->PointerDown(0, {400, 300});
  // The press also enters the object, so the enter record comes first and the press is at index 1.
  ASSERT_EQ(Trace().size(), 2u);
  // The ordered parser keeps the keys as they were written. The plain json type would sort them by
  // name and hide a wrong order.
  auto down = nlohmann::ordered_json::parse(Trace()[1]);
  EXPECT_EQ(down["eventType"], 2);
  EXPECT_EQ(down["position"]["x"], 400.0);
  EXPECT_EQ(down["position"]["y"], 300.0);
  std::vector<std::string> keys;
  for (auto it = down.begin(); it != down.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Lines{"eventType", "position", "clickCount", "clickTime", "delta"}));
}

TEST_F(ButtonEventTest, UnnamedFunctionIsLoggedWithTheObjectName) {
  // A name of blanks only is empty once trimmed, which counts as no function named.
  button->CallLuaMethod = "   ";
  engine::LogCapture cap;
  Gesture();
  EXPECT_TRUE(Trace().empty());
  // The gesture sends several events that may each log the message, so the test asks for at least
  // one and does not fix the number.
  EXPECT_GE(cap.Count("hit 上的 MyButtonEvent 脚本没有指明要调用的lua方法"), 1u);
  VelHelper::LOG::SetUseError(false);
  engine::LogCapture quiet;
  Gesture();
  EXPECT_EQ(quiet.Count("MyButtonEvent"), 0u);
}

class TransferTest : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    Run("Guide = {} function Guide.OnTap() TraceLine('script') end");
    auto es = SceneObject::Create("EventSystem");
    events = es->AddComponent<engine::ui::EventSystem>();
    auto ui = SceneObject::Create("UISystem");
    // The names matter: EventTransfer::can() finds its canvas as "UISystem/GUI", so this parent
    // and child must be called exactly that.
    gui = MakeCanvas("GUI", ui.Get());
    auto* r = MakeRect("area", gui->gameObject(), {200, 200});
    r->SetPosition(engine::Vector3(400, 300, 0));
    r->gameObject()->AddComponent<engine::ui::EmptyGraphic>();
    polygon = r->gameObject()->AddComponent<engine::ui::PolygonCollider2D>();
    // The outline is smaller than the 200 by 200 rectangle on purpose. Around (400, 300) it covers
    // 350 to 450 on both axes, which leaves a border where the rectangle is hit but the position
    // check fails.
    polygon->SetPoints({{-50, -50}, {-50, 50}, {50, 50}, {50, -50}});
    transfer = r->gameObject()->AddComponent<EventTransfer>();
    target = SceneObject::Create("target");
    target->AddComponent<DragTarget>();
    // The names carry blanks to show that SetCall trims them. The last argument turns the position
    // check on.
    transfer->SetCall(target.Get(), "  Guide ", " OnTap ", true);
  }
  engine::ui::EventSystem* events = nullptr;
  engine::ui::Canvas* gui = nullptr;
  engine::ui::PolygonCollider2D* polygon = nullptr;
  EventTransfer* transfer = nullptr;
  engine::Ref<SceneObject> target;
};

TEST_F(TransferTest, TwentyFiveDragEventsEndTheDragEveryTenth) {
  EXPECT_EQ(transfer->callBackLuaFile, "Guide");
  EXPECT_EQ(transfer->callBackMethod, "OnTap");
  events->PointerDown(0, {400, 300});
  // The x value switches between 420 and 430 so that every call is a real movement, and both
  // values lie inside the outline, so no event is lost to the position check.
  for (int i = 0; i < 25; ++i) events->PointerMove(0, {420.0f + static_cast<float>(i % 2) * 10.0f, 300});
  events->PointerUp(0, {420, 300});
  Lines expected{"begin"};
  auto drags = [&](int n) { expected.insert(expected.end(), static_cast<size_t>(n), "drag"); };
  // The tenth drag event is not passed on as a drag: it ends the drag instead, which calls the
  // script and then the target. The 25 events therefore split into 9 + 1 + 9 + 1 + 5, and no new
  // "begin" follows a forced end.
  drags(9);
  expected.insert(expected.end(), {"script", "end"});
  drags(9);
  expected.insert(expected.end(), {"script", "end"});
  drags(5);
  // The release over the pressed object is also a click (a script call, no button on the
  // target), then the engine's own end of the drag.
  expected.insert(expected.end(), {"script", "script", "end"});
  EXPECT_EQ(Trace(), expected);
  // The count runs on across drags.
  EXPECT_EQ(transfer->dragCount, 5);
}

TEST_F(TransferTest, PositionCheckIgnoresEventsOutsideTheOutline) {
  PointerEventData outside;
  outside.position = Vector2(470, 300);  // inside the rectangle, outside the outline
  PointerEventData inside;
  // This point is 40 right of and 30 above the centre, within the 50 that the outline allows each
  // way.
  inside.position = Vector2(440, 330);
  transfer->OnBeginDrag(outside);
  transfer->OnDrag(outside);
  transfer->OnPointerClick(outside);
  EXPECT_TRUE(Trace().empty());
  // Ignored drags are not counted, so only accepted ones bring the forced end nearer.
  EXPECT_EQ(transfer->dragCount, 0);
  transfer->OnEndDrag(outside);  // no position check on the end
  EXPECT_EQ(Trace(), (Lines{"script", "end"}));
  Trace().clear();
  transfer->needPosCheck = false;
  // With the check off the same outside point is passed on, which shows that the outline alone had
  // stopped it.
  transfer->OnDrag(outside);
  transfer->needPosCheck = true;
  transfer->OnDrag(inside);
  EXPECT_EQ(Trace(), (Lines{"drag", "drag"}));
}

TEST_F(TransferTest, ClickCallsTheScriptThenTheTargetsButton) {
  // The button is added after SetUp called SetCall, so the transfer has to look for it on the
  // target at a later point than SetCall.
  auto* button = target->AddComponent<engine::ui::Button>();
  button->onClick.AddListener([] { Trace().push_back("button"); });
  PointerEventData tap;
  tap.position = Vector2(400, 300);
  // The direct call leaves out the event system, so this part tests the order of script and button
  // on its own.
  transfer->OnPointerClick(tap);
  EXPECT_EQ(Trace(), (Lines{"script", "button"}));
  // Through the event system as well.
  Trace().clear();
  events->PointerDown(0, {410, 310});
  events->PointerUp(0, {410, 310});
  EXPECT_EQ(Trace(), (Lines{"script", "button"}));
}

TEST_F(TransferTest, NullTargetIsLoggedAndEventsStillReachTheScript) {
  engine::LogCapture cap;
  // A null target is logged, but the script names and the switched-off position check still take
  // effect. That is why events at (0, 0), far outside the outline, get through.
  transfer->SetCall(nullptr, "Guide", "OnTap", false);
  EXPECT_TRUE(cap.Contains("GameObject not found.", engine::LogLevel::Error));
  PointerEventData d;
  d.position = Vector2(0, 0);
  transfer->OnPointerClick(d);
  transfer->OnDrag(d);
  transfer->OnEndDrag(d);
  // The click and the drag end each call the script. The plain drag only concerns the target, so
  // without one it leaves no trace.
  EXPECT_EQ(Trace(), (Lines{"script", "script"}));
}

TEST_F(TransferTest, OutlinePointIndexRule) {
  struct Case {
    int length;
    int index;
    std::vector<Vector2> expected;
  } cases[] = {
      {3, 0, {{7, 8}, {0, 0}, {0, 0}}},
      {3, 2, {{0, 0}, {0, 0}, {7, 8}}},
      {3, 3, {{0, 0}, {0, 0}, {7, 8}}},  // the count addresses the last point
      {3, 4, {{0, 0}, {0, 0}, {0, 0}}},  // one more: nothing
      {3, -1, {{0, 0}, {0, 0}, {0, 0}}},
      {0, 0, {}},                        // no points: unchanged
      {-4, 0, {}},                       // a negative length is no points
  };
  // The cases run on one polygon, and setting the length also zeroes the points: the 7, 8 written
  // by case {3, 3} must be gone in case {3, 4}, where nothing is written.
  for (const auto& c : cases) {
    transfer->SetColliderPointLength(c.length);
    transfer->SetColliderPoint(c.index, 7, 8);
    std::vector<Vector2> got = polygon->points();
    ASSERT_EQ(got.size(), c.expected.size()) << c.length << " " << c.index;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.expected[i].x) << c.length << " " << c.index << " point " << i;
      EXPECT_EQ(got[i].y, c.expected[i].y) << c.length << " " << c.index << " point " << i;
    }
  }
  // A huge length from a script is cut to the limit rather than allocated, and the outline remains
  // a single path.
  transfer->SetColliderPointLength(1 << 30);
  EXPECT_EQ(static_cast<int>(polygon->points().size()), EventTransfer::kMaxColliderPoints);
  EXPECT_EQ(polygon->pathCount(), 1);
}

TEST_F(TransferTest, CanvasIsHeldByHandleAndFoundAgain) {
  EXPECT_EQ(EventTransfer::can(), gui);
  EXPECT_TRUE(transfer->HitTest(400, 300));
  // The canvas object goes away (with the transfer under it): lookups fail quietly, then a new
  // "UISystem/GUI" is found.
  auto* keep = MakeRect("area2", nullptr, {200, 200});
  keep->SetPosition(engine::Vector3(400, 300, 0));
  auto* poly2 = keep->gameObject()->AddComponent<engine::ui::PolygonCollider2D>();
  // This second area has no canvas parent, so it survives the destruction below. Nothing assigns
  // the polygon to its transfer, so HitTest has to find the one on the same object.
  poly2->SetPoints({{-50, -50}, {-50, 50}, {50, 50}, {50, -50}});
  auto* transfer2 = keep->gameObject()->AddComponent<EventTransfer>();
  engine::DestroyImmediate(gui->gameObject());
  // The handle notices that its object is gone and gives null instead of a dangling pointer.
  EXPECT_EQ(EventTransfer::can(), nullptr);
  // The point is inside the outline, so the false result comes from the missing canvas alone.
  EXPECT_FALSE(transfer2->HitTest(400, 300));
  auto* fresh = MakeCanvas("GUI", SceneObject::Find("UISystem"));
  EXPECT_EQ(EventTransfer::can(), fresh);
  EXPECT_TRUE(transfer2->HitTest(400, 300));
  EXPECT_FALSE(transfer2->HitTest(300, 300));
  // A world space canvas is never hit here, even at a point that passed just before.
  fresh->renderMode = engine::ui::RenderMode::WorldSpace;
  EXPECT_FALSE(transfer2->HitTest(400, 300));
}

TEST_F(TransferTest, CameraCanvasTestsThePointOnTheCanvasPlane) {
  auto camObj = SceneObject::Create("UICamera");
  camObj->transform()->SetPosition(engine::Vector3(0, 0, -10));
  auto* cam = camObj->AddComponent<engine::render::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 300;  // one unit per pixel
  gui->renderMode = engine::ui::RenderMode::ScreenSpaceCamera;
  // The camera stands at z = -10, so a plane distance of 10 puts the canvas plane at z = 0.
  gui->planeDistance = 10;
  gui->SetWorldCamera(cam);
  gui->Refresh();
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{400, 300, true}, {440, 340, true}, {460, 300, false}, {300, 300, false}};
  // The accepted points are at most 40 from the centre on each axis. The rejected ones are 60 to
  // the right and 100 to the left, beyond the outline's 50.
  for (const auto& c : cases) EXPECT_EQ(transfer->HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST_F(TransferTest, ScriptsDriveTheTransfer) {
  // The script shrinks the outline to 10 each way. Index 4 equals the length and so writes the
  // last point, completing the square. The drag at (405, 305) is then inside and the one at (430,
  // 305) outside, which leaves one trace line.
  Run(R"(
    local area = GameObject.Find("UISystem/GUI/area")
    local t = area:GetComponent("EventTransfer")
    t:SetColliderPointLength(4)
    t:SetColliderPoint(0, -10, -10)
    t:SetColliderPoint(1, -10, 10)
    t:SetColliderPoint(2, 10, 10)
    t:SetColliderPoint(4, 10, -10)
    t:SetCall(GameObject.Find("target"), "Guide", "OnTap", true)
    local e = PointerEventData.New()
    e.position = Vector2.New(405, 305)
    t:OnDrag(e)
    e.position = Vector2.New(430, 305)
    t:OnDrag(e)
  )");
  EXPECT_EQ(Trace(), (Lines{"drag"}));
  EXPECT_EQ(polygon->points()[3].x, 10.0f);
}

}  // namespace

namespace {

TEST(BehaviourTemplates, TemplatesCarryTheBehavioursAndCopiesKeepThem) {
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  engine::ui::RegisterUiComponents();
  // The template text names its components by type, so both sets of types are registered before it
  // is parsed.
  VelGame::RegisterScriptBehaviours();
  // Each "ref" number points to an "id" in the same text. The transfer refers to object 3, which
  // only appears later under "children", so references must be resolved after the whole tree is
  // known.
  const char* text = R"({
    "name": "Guide", "id": 1, "rectTransform": {},
    "components": [
      {"type": "PolygonCollider2D", "id": 2},
      {"type": "EventTransfer", "fields": {"go": {"ref": 3}, "myPolygon": {"ref": 2}, "callBackLuaFile": "Guide",
                                           "callBackMethod": "OnTap", "needPosCheck": false}},
      {"type": "MyButtonEvent", "fields": {"CallLuaModel": "Bag", "CallLuaMethod": "OnTouch", "SendOnDrag": false}}
    ],
    "children": [{"name": "Target", "id": 3, "rectTransform": {}}]
  })";
  std::string error;
  auto tpl = engine::Template::Parse(text, "Guide", &error);
  ASSERT_TRUE(tpl) << error;
  auto obj = tpl->Instantiate();
  // The copy is made from the living object and not from the template, so field copying is tested
  // separately from parsing.
  auto copy = engine::Instantiate(obj.Get());
  for (SceneObject* o : {obj.Get(), copy.Get()}) {
    auto* t = o->GetComponent<EventTransfer>();
    ASSERT_NE(t, nullptr);
    // Each object must point to its own child. A copy that still held the first object's Target
    // would fail here.
    EXPECT_EQ(t->go.Get(), o->transform()->Find("Target")->gameObject());
    EXPECT_EQ(t->myPolygon.Get(), o->GetComponent<engine::ui::PolygonCollider2D>());
    EXPECT_EQ(t->callBackMethod, "OnTap");
    EXPECT_FALSE(t->needPosCheck);
    auto* b = o->GetComponent<MyButtonEvent>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->CallLuaModel, "Bag");
    EXPECT_FALSE(b->SendOnDrag);
    // This switch is not named in the template, so it must keep its default of true.
    EXPECT_TRUE(b->SendEndDrag);
  }
  engine::Runtime::Reset();
}

TEST(BehaviourBinders, RunWithTheRegisteredBinders) {
  engine::Runtime::Reset();
  VelGame::RegisterScriptBehaviours();
  auto s = engine::lua::LuaState::Create();
  s->Start();
  engine::lua::RunBinders(s->L());
  // The script joins all checks into one global, so a binder that did not run leaves ok false or
  // stops the script with an error.
  s->DoString(
      "ok = VelGame.LuaBehaviour ~= nil and VelHelper.EventTransfer ~= nil and Button ~= nil "
      "and Tween ~= nil and GameObject.New('x'):GetComponent('Transform') ~= nil");
  EXPECT_TRUE(s->GetGlobal<bool>("ok"));
  engine::Runtime::Reset();
}

}  // namespace
