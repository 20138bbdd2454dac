// The interface controls: the function-menu button's show and hide, the tab button, popups
// reported to the scripts, the skill wheel's snaps, drag-rotate through the real event order,
// rich-text link clicks, the repeat-press trigger on the manual clock and the armed skill-list
// button.
#include <gtest/gtest.h>

#include "content/DataManager.h"
#include "controls_test_support.h"
#include "engine/Time.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"

using namespace ui_test;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using Lines = std::vector<std::string>;

namespace {

class ControlsBehaviourTest : public ControlsTest {};

// ---- UIMyButtom ---------------------------------------------------------------------------------

struct MenuButton {
  // Plain pointers to objects the scene keeps. The button, red dot and lock stay null when the
  // menu button is made without its parts.
  SceneObject* root;
  SceneObject* btn;
  SceneObject* red;
  SceneObject* lock;
  VelGame::UIMyButtom* c;
};

MenuButton MakeMenuButton(bool withParts = true) {
  auto root = SceneObject::Create("FuncBtn");
  MenuButton m{root.Get(), nullptr, nullptr, nullptr, nullptr};
  if (withParts) {
    auto btn = SceneObject::Create("ObjBtn", root);
    m.btn = btn.Get();
    m.red = SceneObject::Create("Icon_red", btn).Get();
    m.lock = SceneObject::Create("ObjLock", btn).Get();
  }
  // Added last, so that the children already exist when the component wakes and looks them up by
  // name.
  m.c = root->AddComponent<VelGame::UIMyButtom>();
  return m;
}

TEST_F(ControlsBehaviourTest, PlayMovWaitsThenFliesInAndScalesTheButtonUp) {
  MenuButton m = MakeMenuButton();
  m.c->PlayMov(0.1f, 0.2f, Vector3(-50, 0, 0), Vector3(100, 0, 0));
  // The start position and the zero scale are applied inside PlayMov, before the delay begins, so
  // the button doesn't flash at its old place.
  EXPECT_EQ(m.root->transform()->localPosition(), Vector3(-50, 0, 0));
  EXPECT_EQ(m.btn->transform()->localScale(), Vector3::zero());
  Frames(4);  // 0.08 s: still waiting
  EXPECT_TRUE(m.c->ToBShow);
  EXPECT_EQ(m.root->transform()->localPosition(), Vector3(-50, 0, 0));
  // 24 frames in all are 0.48 s, more than the 0.1 s delay and the 0.2 s flight together.
  // Positions and scales are compared approximately because they come out of a running
  // interpolation.
  Frames(20);
  EXPECT_FALSE(m.c->ToBShow);
  EXPECT_TRUE(Vector3::Approximately(m.root->transform()->localPosition(), Vector3(100, 0, 0)));
  EXPECT_TRUE(Vector3::Approximately(m.btn->transform()->localScale(), Vector3::one()));
  EXPECT_TRUE(m.c->IsSamePosition(Vector3(100, 0, 0)));
}

TEST_F(ControlsBehaviourTest, PlayMovToTheCurrentPlaceShowsAfterTheDelayWithoutMoving) {
  MenuButton m = MakeMenuButton();
  m.root->transform()->SetLocalPosition(Vector3(10, 20, 0));
  m.btn->SetActive(false);
  // The target equals the current position, so the start position (-50, 0, 0) is not applied and
  // no tween is made. The delay still counts, and the 10 frames below, 0.2 s, cover it.
  m.c->PlayMov(0.1f, 0.5f, Vector3(-50, 0, 0), Vector3(10, 20, 0));
  EXPECT_TRUE(m.btn->activeSelf());
  EXPECT_EQ(m.c->MovTween, nullptr);
  EXPECT_EQ(m.c->DurationTime, 0.0f);  // the move time is not taken
  Frames(10);
  EXPECT_EQ(m.root->transform()->localPosition(), Vector3(10, 20, 0));
  EXPECT_TRUE(Vector3::Approximately(m.btn->transform()->localScale(), Vector3::one()));
}

TEST_F(ControlsBehaviourTest, PlayHideRightAfterPlayMovCancelsTheShowAndHidesTheButton) {
  MenuButton m = MakeMenuButton();
  m.c->PlayMov(0.1f, 0.2f, Vector3::zero(), Vector3(100, 0, 0));
  m.c->PlayHide(0.04f, 0.1f);
  EXPECT_FALSE(m.c->ToBShow);
  // 15 frames are 0.3 s. That covers the hide, 0.04 s + 0.1 s, and also runs past the 0.1 s delay
  // of the cancelled show, so a move that had survived would be visible in the position.
  Frames(15);
  EXPECT_FALSE(m.c->ToBHide);
  EXPECT_FALSE(m.btn->activeSelf());  // deactivated when the scale-out completed
  EXPECT_EQ(m.root->transform()->localPosition(), Vector3::zero());  // the move never played
}

TEST_F(ControlsBehaviourTest, MenuButtonStates) {
  MenuButton m = MakeMenuButton();
  struct Case {
    int state;
    bool shown, lock;
  };
  // State 0 hides everything, 1 shows the button with its lock and 2 shows it without. The
  // activeSelf checks look at each object's own flag, so the lock must itself be switched off in
  // state 0 and not merely be hidden by its parent.
  for (Case c : {Case{0, false, false}, Case{1, true, true}, Case{2, true, false}}) {
    m.c->SetButtonShowByState(c.state);
    EXPECT_EQ(m.root->activeSelf(), c.shown) << c.state;
    EXPECT_EQ(m.btn->activeSelf(), c.shown) << c.state;
    EXPECT_EQ(m.lock->activeSelf(), c.lock) << c.state;
    EXPECT_EQ(m.c->GetButtonIsShow(), c.shown);
  }
  // SetButtonState counts differently from SetButtonShowByState: here 1 hides the button and 3
  // shows it, while 1 in the other method means shown and locked.
  m.c->SetButtonState(1);
  EXPECT_FALSE(m.root->activeSelf());
  m.c->SetButtonState(3);
  EXPECT_TRUE(m.root->activeSelf());
  m.c->SetRed(false);
  EXPECT_FALSE(m.red->activeSelf());
  m.c->HideBtn();
  EXPECT_FALSE(m.btn->activeSelf());
}

TEST_F(ControlsBehaviourTest, AMenuButtonWithoutObjBtnDoesNothing) {
  MenuButton m = MakeMenuButton(false);
  m.c->PlayMov(0.02f, 0.1f, Vector3::zero(), Vector3(5, 0, 0));
  m.c->PlayHide(0.02f, 0.1f);
  m.c->SetRed(true);
  m.c->HideBtn();
  m.c->SetButtonShowByState(1);
  Frames(10);
  // Setup counts as done even though ObjBtn was not found, so the missing part shows only in the
  // handle, which the methods have to check before using it.
  EXPECT_TRUE(m.c->bInit);
  EXPECT_FALSE(m.c->objBtn.IsAlive());
}

// ---- UI_Button_Tag, UICloseLittleUI, UIEvent, ButtonChangAn ------------------------------------------

TEST_F(ControlsBehaviourTest, TabButtonTextRedDotToggleAndState) {
  auto* data = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
  data->TagsDic[4] = "";  // an empty tag sprite name leaves the image as it is
  auto tab = SceneObject::Create("Tab");
  auto lock = SceneObject::Create("ObjLock", tab);
  auto red = SceneObject::Create("Red", tab);
  auto label = SceneObject::Create("Label", tab);
  auto* text = label->AddComponent<engine::ui::Text>();
  auto* icon = SceneObject::Create("Icon", tab)->AddComponent<engine::ui::Image>();
  auto sprite = std::make_shared<engine::Sprite>();
  icon->SetSprite(sprite);
  auto* toggle = tab->AddComponent<engine::ui::Toggle>();
  // While the object is inactive the component doesn't wake on being added. That leaves time to
  // fill in its fields, which it reads when it wakes; on an active object it would wake with them
  // still empty.
  tab->SetActive(false);
  auto* c = tab->AddComponent<VelGame::UI_Button_Tag>();
  c->TagIconType = 4;
  c->imageTag = engine::Ref<engine::ui::Image>(icon);
  c->objRed = red;
  c->textTag = engine::Ref<engine::ui::Text>(text);
  tab->SetActive(true);  // wakes
  EXPECT_EQ(icon->sprite, sprite);
  // objLock was not assigned above: the component finds the child by its name.
  EXPECT_EQ(c->objLock.Get(), lock.Get());

  c->SetTagTextAndSprite("Bag", "ignored");
  EXPECT_EQ(text->text(), "Bag");
  c->SetRedShow(false);
  EXPECT_FALSE(red->activeSelf());
  EXPECT_FALSE(c->IsRed());
  c->IsOn(true);
  EXPECT_TRUE(toggle->isOn());
  // State 1 shows the tab with its lock, 2 removes the lock and 0 hides the whole tab.
  c->SetBtnState(1);
  EXPECT_TRUE(tab->activeSelf());
  EXPECT_TRUE(lock->activeSelf());
  c->SetBtnState(2);
  EXPECT_FALSE(lock->activeSelf());
  c->SetBtnState(0);
  EXPECT_FALSE(tab->activeSelf());

  // Without the optional parts nothing happens.
  auto* bare = SceneObject::Create("Bare")->AddComponent<VelGame::UI_Button_Tag>();
  bare->SetTagText("x");
  bare->SetRedShow(true);
  bare->IsOn(true);
  // The red state is remembered separately from the red object, so it is reported even where there
  // is nothing to show.
  EXPECT_TRUE(bare->IsRed());
}

TEST_F(ControlsBehaviourTest, PopupsAreReportedWhileEnabledAndUIEventCallsItsFunction) {
  Run(R"(
    UIController = {
      AddLittleUIClose = function(o, f) TraceLine("add " .. o.name .. " " .. f) end,
      RemoveLittleUIClose = function(o) TraceLine("remove " .. o.name) end,
    }
    Bag = { Picked = function(o) TraceLine("picked " .. o.name) end }
  )");
  auto popup = SceneObject::Create("Popup");
  // The object is active, so the component reports as soon as it is added. With ThisObj unset it
  // names its own object, and the empty function name leaves the trailing space in "add Popup ".
  auto* own = popup->AddComponent<VelGame::UICloseLittleUI>();  // reports itself; LuaFunction ""
  popup->SetActive(false);
  auto other = SceneObject::Create("Panel");
  auto holder = SceneObject::Create("Holder");
  // Inactive first, so that ThisObj and LuaFunction are set before the report goes out. Otherwise
  // the scripts would be told of Holder with an empty function name.
  holder->SetActive(false);
  auto* c = holder->AddComponent<VelGame::UICloseLittleUI>();
  c->ThisObj = other;
  c->LuaFunction = "ClosePanel";
  holder->SetActive(true);
  holder->SetActive(false);
  (void)own;

  auto* e = SceneObject::Create("Item")->AddComponent<UIEvent>();
  e->LuaModule = "Bag";
  e->LuaFunction = "Picked";
  e->OnClick(other.Get());
  e->LuaFunction = "Missing";  // skipped
  e->OnClick(other.Get());
  EXPECT_EQ(Trace(), (Lines{"add Popup ", "remove Popup", "add Panel ClosePanel", "remove Panel", "picked Panel"}));
}

TEST_F(ControlsBehaviourTest, ArmedSkillListButtonCallsOnceAfterPing) {
  Run(R"(UIBottomRight = { ShowSMSkillList = function(b) TraceLine("show " .. tostring(b)) end })");
  auto* c = SceneObject::Create("Skills")->AddComponent<ButtonChangAn>();
  Frames(10);  // not armed
  c->IsStart = true;
  // The wait of Ping seconds is counted from LastTime. After 20 frames, 0.4 s, the 0.5 s are not
  // over; 10 more make 0.6 s, and the call comes once, after which the button disarms itself.
  c->LastTime = engine::Time::time();
  c->Ping = 0.5f;
  Frames(20);
  EXPECT_TRUE(Trace().empty());
  Frames(10);
  EXPECT_EQ(Trace(), Lines{"show true"});
  EXPECT_FALSE(c->IsStart);
  EXPECT_EQ(c->LastTime, 0.0f);
}

// ---- SkillCircleDrag --------------------------------------------------------------------------------

TEST_F(ControlsBehaviourTest, SkillWheelSnapsToItsRestingAngles) {
  struct Case {
    const char* what;
    float startZ;
    int dragEvents;  // each turns the wheel by angleSpeed: right is clockwise (negative z)
    float dx;        // pointer x of each event
    bool check;
    float safe;
    float expected;
  };
  // One event turns the wheel by 10 degrees. In the fourth row 180 becomes 170, within 30 of 180,
  // so it rests there; in the fifth 0 becomes 350, within 30 of 0. In the last, nine events share
  // the same 20 px but turn the wheel by 90 to 270, near neither resting angle, so the flip from 0
  // to 180 stands.
  const Case cases[] = {
      {"8 px snaps back", 0, 1, 8, false, 0, 0},
      {"20 px flips", 0, 2, 10, false, 0, 180},
      {"20 px flips back", 180, 2, 10, false, 0, 0},
      {"a flip ending at 170 rests at 180", 180, 1, 20, true, 30, 180},
      {"a flip ending at 350 rests at 0", 0, 1, 20, true, 30, 0},
      {"a flip ending outside both ranges stands", 0, 9, 20 / 9.0f, true, 30, 180},
  };
  for (const Case& c : cases) {
    auto obj = SceneObject::Create("Wheel");
    engine::ui::EnsureRectTransform(obj.Get())->SetRotation(engine::Quaternion::Euler(Vector3(0, 0, c.startZ)));
    // The start rotation is set and the object switched off before the wheel is added, so that it
    // wakes with the angle, the check and the range of its row already in place.
    obj->SetActive(false);
    auto* w = obj->AddComponent<VelHelper::SkillCircleDrag>();
    w->EnableAngleCheck = c.check;
    w->safeAngle = -c.safe;  // taken as its magnitude
    obj->SetActive(true);
    engine::ui::PointerEventData d;
    d.position = Vector2(100, 100);
    w->OnBeginDrag(d);
    for (int i = 0; i < c.dragEvents; ++i) {
      d.delta = Vector2(c.dx, 0);
      d.position += d.delta;
      w->OnDrag(d);
    }
    w->OnEndDrag(d);
    EXPECT_NEAR(obj->transform()->eulerAngles().z, c.expected, 1e-3) << c.what;
    // Compared exactly, because the wheel stores the resting angle itself here and not the angle
    // read back from the rotation, which carries rounding error.
    EXPECT_EQ(w->preZRotate, c.expected) << c.what;
    engine::DestroyImmediate(obj.Get());
  }
}

TEST_F(ControlsBehaviourTest, SkillWheelTurnsAtMostAngleSpeedPerEventAndInitResets) {
  auto obj = SceneObject::Create("Wheel");
  engine::ui::EnsureRectTransform(obj.Get());
  auto* w = obj->AddComponent<VelHelper::SkillCircleDrag>();
  engine::ui::PointerEventData d;
  d.delta = Vector2(300, 0);
  w->OnDrag(d);
  // 300 px in one event still turn by a single step of 10 degrees. Clockwise from 0 that is -10,
  // read back as 350.
  EXPECT_NEAR(obj->transform()->eulerAngles().z, 350, 1e-3);
  d.delta = Vector2(0, 0);  // no movement: no turn
  w->OnDrag(d);
  EXPECT_NEAR(obj->transform()->eulerAngles().z, 350, 1e-3);
  w->preZRotate = 180;
  w->InitSkillCircle();
  EXPECT_EQ(w->preZRotate, 0.0f);
  EXPECT_NEAR(obj->transform()->eulerAngles().z, 0, 1e-3);
}

// ---- DragRotate through the event system ---------------------------------------------------------------

TEST_F(ControlsBehaviourTest, DragRotateTurnsTheModelAndOnlyAPlainTapClicks) {
  SceneObject* area = Widget("Preview", {300, 300}, {200, 200});
  area->AddComponent<DragRotate>();
  auto model = SceneObject::Create("Model");
  // These functions hand the C++ objects to the script by returning them. They capture local
  // variables by reference, so the script may call them only while this test runs.
  engine::lua::Function(L, "TheModel", [&] { return model->transform(); });
  engine::lua::Function(L, "TheArea", [&] { return area; });
  Run(R"(
    local d = TheArea():GetComponent("DragRotate")
    d:SetTargetTransform(TheModel(), function() TraceLine("click") end)
  )");
  Tap({300, 300});
  EXPECT_EQ(Trace(), Lines{"click"});
  Drag({300, 300}, {340, 300});  // 40 px to the right: past the drag threshold
  EXPECT_EQ(Trace(), Lines{"click"});  // the click of a dragged press calls nothing
  // Each pixel to the right turns the model by one degree the negative way: 40 px give -40, read
  // back as 320.
  EXPECT_NEAR(model->transform()->eulerAngles().y, 320, 1e-3);
  EXPECT_TRUE(area->GetComponent<DragRotate>()->bDragDone);
  // A nil function keeps the previous one; the model is always replaced (here: by none).
  Run(R"(TheArea():GetComponent("DragRotate"):SetTargetTransform(nil, nil))");
  // With no model set the drag has nothing to turn, so the angle below is still 320. The tap after
  // it reaches the function from the first call, which accounts for the second "click".
  Drag({300, 300}, {340, 300});
  Tap({300, 300});
  EXPECT_EQ(Trace(), (Lines{"click", "click"}));
  EXPECT_NEAR(model->transform()->eulerAngles().y, 320, 1e-3);
}

// ---- Lbl_LinkClick -------------------------------------------------------------------------------------

TEST_F(ControlsBehaviourTest, LinkClicksGoToTheHandleOrTheNamedFunction) {
  Run(R"(Chat = { OnLink = function(id) TraceLine("named '" .. id .. "'") end })");
  SceneObject* labelObj = Widget("Label", {400, 300}, {400, 40});
  // The widget comes with an Image. It goes first, so that the Text added next is the object's
  // only graphic and receives the taps.
  engine::DestroyImmediate(labelObj->GetComponent<engine::ui::Image>());
  auto* text = labelObj->AddComponent<engine::ui::Text>();
  text->SetText("<link=77>Sword</link> and more words here");
  auto* link = labelObj->AddComponent<VelBase::Lbl_LinkClick>();
  link->CallFileName = "Chat";
  link->CallFuncName = "OnLink";
  // Stops the test here if the tag was not parsed, since the next line reads the first link.
  ASSERT_EQ(text->links().size(), 1u);
  const engine::Rect r = text->links()[0].rects.at(0);
  // The link's rectangle is in the label's own coordinates. Its centre is converted to the
  // position a tap needs; the second point lies 60 units beyond the link's right edge, still on
  // the label but on plain words.
  const Vector3 onLink = labelObj->transform()->TransformPoint(Vector3(r.x + r.width / 2, r.y + r.height / 2, 0));
  const Vector3 offLink = labelObj->transform()->TransformPoint(Vector3(r.x + r.width + 60, r.y + r.height / 2, 0));

  Tap({onLink.x, onLink.y});  // no handle: the named function gets the id
  engine::lua::Function(L, "TheLink", [&] { return link; });
  Run(R"(TheLink():Init(function(id) TraceLine("handle " .. id) end))");
  Tap({onLink.x, onLink.y});
  Tap({offLink.x, offLink.y});  // outside every link: the named function with "", handle or not
  EXPECT_EQ(Trace(), (Lines{"named '77'", "handle 77", "named ''"}));
}

TEST_F(ControlsBehaviourTest, LinkClickWithoutTheGuiCanvasOrALabelIsHarmless) {
  // Removed before the component is created, so its search for the camera comes back empty. The
  // click and the lookup then have to cope without camera or label, and the lookup answers with
  // the empty text.
  engine::DestroyImmediate(engine::SceneObject::Find("UISystem"));
  auto* link = SceneObject::Create("Lonely")->AddComponent<VelBase::Lbl_LinkClick>();
  EXPECT_FALSE(link->m_Camera.IsAlive());
  engine::ui::PointerEventData d;
  link->OnPointerClick(d);
  EXPECT_EQ(link->LinkAtScreenPoint({1, 1}), "");
}

// ---- RepeatPressEventTrigger ---------------------------------------------------------------------------

TEST_F(ControlsBehaviourTest, RepeatPressFiresAfterTheDelayThenEveryInterval) {
  struct Case {
    int heldFrames;  // 0.02 s each
    int fired;
  };
  // No call may come within 0.9 s. By 68 frames the delay is over and four calls have been made,
  // the first for the delay and the rest at the interval.
  for (Case c : {Case{45, 0}, Case{68, 4}}) {  // 0.9 s and 1.35 s
    SceneObject* btn = Widget("Hold", {200, 200});
    auto* trigger = btn->AddComponent<RepeatPressEventTrigger>();
    int fired = 0;
    trigger->onLongPress.AddListener([&] { ++fired; });
    Frames(1);
    engine::Input::PointerDown(0, {200, 200});
    Frames(c.heldFrames);
    engine::Input::PointerUp(0, {200, 200});
    // Another 0.6 s after the release, long enough for several more calls if the trigger kept
    // counting. The number must stay as it was.
    Frames(30);
    EXPECT_EQ(fired, c.fired) << c.heldFrames * 0.02 << " s";
    EXPECT_FALSE(trigger->isPointDown);
    engine::DestroyImmediate(btn);
  }
}

TEST_F(ControlsBehaviourTest, ScriptsListenToTheRepeatPressThroughLuaBehaviour) {
  SceneObject* btn = Widget("Hold", {200, 200});
  btn->AddComponent<RepeatPressEventTrigger>();
  auto* behaviour = SceneObject::Create("UIShop")->AddComponent<VelGame::LuaBehaviour>();
  engine::lua::Function(L, "TheBehaviour", [&] { return behaviour; });
  engine::lua::Function(L, "TheButton", [&] { return btn; });
  Run(R"(TheBehaviour():AddLongPress(TheButton(), function(go) TraceLine("held " .. go.name) end))");
  engine::Input::PointerDown(0, {200, 200});
  // 55 frames are 1.1 s: past the delay, but too early for a second call, so the script is called
  // exactly once and gets the button's object as its argument.
  Frames(55);
  engine::Input::PointerUp(0, {200, 200});
  Frames(2);
  EXPECT_EQ(Trace(), Lines{"held Hold"});
}

}  // namespace

namespace {

// Takes the place of the sound manager and notes the requested names, so no audio is needed to
// check a click sound.
struct FakeSound : VelGame::Manager {
  std::vector<std::string> played;
  void PlayClickSound(const std::string& soundName) override { played.push_back(soundName); }
};

TEST_F(ControlsBehaviourTest, ClickSoundAndPressScale) {
  auto* sound = AppFacade::Instance()->AddManager<FakeSound>(VelGame::Manager::Name::Sound);
  SceneObject* btn = Widget("Ok", {200, 200});
  auto* s = btn->AddComponent<VelBase::UIMyPlaySound>();
  btn->AddComponent<VelBase::UIMyButtonScale>();
  Tap({200, 200});  // no name: nothing
  s->click_sound_name = "click_ok";
  engine::Input::PointerDown(0, {200, 200});
  // 15 frames are 0.3 s, enough for the press to shrink the button to 0.9 and, after the release,
  // for it to grow back. Holding and releasing count as one click, so the name appears once.
  Frames(15);
  EXPECT_TRUE(Vector3::Approximately(btn->transform()->localScale(), Vector3(0.9f, 0.9f, 0.9f)));
  engine::Input::PointerUp(0, {200, 200});
  Frames(15);
  EXPECT_TRUE(Vector3::Approximately(btn->transform()->localScale(), Vector3::one()));
  EXPECT_EQ(sound->played, Lines{"click_ok"});
}

}  // namespace
