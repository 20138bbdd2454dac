// LuaBehaviour: the script module named like its object, listeners on controls, the drop-down
// option split, missing controls, and handles that outlive their VM.
#include <gtest/gtest.h>

#include "core/script/LuaBehaviour.h"
#include "engine/ui/Widgets.h"
#include "test_behaviour_support.h"

using namespace behaviour_test;
using engine::SceneObject;
using engine::lua::LuaFunction;
using VelGame::LuaBehaviour;
using Lines = std::vector<std::string>;

namespace {

// LuaBehaviour cannot know this test type, so AddLongPress can only find it through the
// ILongPressTrigger interface.
struct FakeLongPress : engine::Component, VelGame::ILongPressTrigger {
  engine::ui::EventList<> onLongPress;
  engine::ui::EventList<>& LongPressEvent() override { return onLongPress; }
};

class LuaBehaviourTest : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    // The modules must exist before a test adds a LuaBehaviour, since Awake is called during
    // AddComponent. Each function writes one trace line, so the tests can compare both the calls
    // and their order.
    Run(R"(
      UIBag = {}
      function UIBag.Awake(obj) TraceLine("Awake " .. obj.name) end
      function UIBag.Start(...) TraceLine("Start " .. select('#', ...)) end
      function UIBag.OnInit(obj) TraceLine("OnInit " .. obj.name) end
      function UIBag.OnClick(obj) TraceLine("OnClick " .. (obj and obj.name or "none")) end
      function OnBtn(go) TraceLine("click " .. go.name) end
      function OnTog(go, on) TraceLine("toggle " .. go.name .. " " .. tostring(on)) end
      function OnValue(v) TraceLine("value " .. tostring(v)) end
      function OnText(t) TraceLine("text " .. t) end
    )");
  }
  LuaFunction Fn(const char* name) { return lua->lua->GetFunction(name); }
};

TEST_F(LuaBehaviourTest, TellsItsModuleOfWakeStartInitAndClicks) {
  auto panel = SceneObject::Create("UIBag");
  auto* b = panel->AddComponent<LuaBehaviour>();
  EXPECT_EQ(Trace(), (Lines{"Awake UIBag"}));
  // Start is not part of AddComponent; it waits for the first frame, so its line comes after
  // Awake.
  engine::Runtime::Instance().Frame();
  b->OnInit();
  b->OnClick();
  b->OnClickEvent(panel.Get());
  EXPECT_TRUE(b->CallMethodByName("OnClick"));
  // "Start 0" shows that Start gets no arguments at all. OnClick and CallMethodByName pass no
  // object either and trace "none", while OnClickEvent hands over the panel.
  EXPECT_EQ(Trace(), (Lines{"Awake UIBag", "Start 0", "OnInit UIBag", "OnClick none", "OnClick UIBag", "OnClick none"}));
  // A module without these functions is skipped.
  auto other = SceneObject::Create("UINoScript");
  auto* b2 = other->AddComponent<LuaBehaviour>();
  b2->OnInit();
  // The count is still the six lines from above, so the object without a module added nothing.
  EXPECT_EQ(Trace().size(), 6u);
}

TEST_F(LuaBehaviourTest, EachAddAddsOneMoreListener) {
  auto panel = SceneObject::Create("UIBag");
  auto* b = panel->AddComponent<LuaBehaviour>();
  // This removes the "Awake UIBag" line, so the comparison below starts with the clicks.
  Trace().clear();
  auto btnObj = SceneObject::Create("BtnOk");
  auto* button = btnObj->AddComponent<engine::ui::Button>();
  b->AddClick(btnObj.Get(), Fn("OnBtn"));
  // The same function is added a second time on purpose: listeners are not merged, so one press
  // must give two lines.
  b->AddClick(btnObj.Get(), Fn("OnBtn"));
  b->AddClick(btnObj.Get(), LuaFunction());  // no handle: nothing added
  b->AddClick(nullptr, Fn("OnBtn"));
  button->Press();
  EXPECT_EQ(Trace(), (Lines{"click BtnOk", "click BtnOk"}));

  Trace().clear();
  auto togObj = SceneObject::Create("TogSound");
  auto* toggle = togObj->AddComponent<engine::ui::Toggle>();
  b->AddTogClick(togObj.Get(), Fn("OnTog"));
  toggle->SetIsOn(true);
  toggle->SetIsOn(false);

  auto sliderObj = SceneObject::Create("Volume");
  auto* slider = sliderObj->AddComponent<engine::ui::Slider>();
  // The slider, option and input field helpers are static and take the control itself, while the
  // methods called on b take the object and look for the control on it.
  LuaBehaviour::AddSliderOnValueChange(slider, Fn("OnValue"));
  LuaBehaviour::AddSliderOnValueChange(nullptr, Fn("OnValue"));
  slider->SetValue(0.5f);

  auto ddObj = SceneObject::Create("Server");
  auto* dd = ddObj->AddComponent<engine::ui::Dropdown>();
  // The options are set before the value: three entries make 2 the highest valid index.
  LuaBehaviour::SetDropDownOption(dd, "s1@s2@s3");
  b->AddDropDownOnValueChanged(ddObj.Get(), Fn("OnValue"));
  dd->SetValue(2);

  auto fieldObj = SceneObject::Create("Name");
  auto* field = fieldObj->AddComponent<engine::ui::InputField>();
  LuaBehaviour::SetInputFieldOnSubmit(field, Fn("OnText"));
  field->ActivateInputField();
  field->SetText("hero");
  // The script receives the finished text only once, as "text hero", over the whole sequence of
  // activating, typing and leaving the field.
  field->DeactivateInputField();

  auto pressObj = SceneObject::Create("Hold");
  auto* press = pressObj->AddComponent<FakeLongPress>();
  b->AddLongPress(pressObj.Get(), Fn("OnBtn"));
  b->AddLongPress(togObj.Get(), Fn("OnBtn"));  // no trigger there: silently nothing
  press->onLongPress.Invoke();

  EXPECT_EQ(Trace(), (Lines{"toggle TogSound true", "toggle TogSound false", "value 0.5", "value 2", "text hero",
                            "click Hold"}));
}

TEST_F(LuaBehaviourTest, MissingControlsAreLoggedWhileErrorsAreOn) {
  auto panel = SceneObject::Create("UIBag");
  auto* b = panel->AddComponent<LuaBehaviour>();
  auto plain = SceneObject::Create("Plain");
  struct Case {
    bool useError;
    size_t lines;
  } cases[] = {{true, 1}, {false, 0}};
  for (const auto& c : cases) {
    VelHelper::LOG::SetUseError(c.useError);
    // A new capture in each round starts counting at zero, so the second round cannot see the
    // messages of the first.
    engine::LogCapture cap;
    b->AddClick(plain.Get(), Fn("OnBtn"));
    b->AddTogClick(plain.Get(), Fn("OnTog"));
    b->AddDropDownOnValueChanged(plain.Get(), Fn("OnValue"));  // silent
    // The message ends with the object's name, which tells the reader of the log which control is
    // missing. The drop-down call adds no such line in either round.
    EXPECT_EQ(cap.Count("该按钮上没有挂载Button脚本:Plain"), c.lines);
    EXPECT_EQ(cap.Count("该按钮上没有挂载Toggle脚本:Plain"), c.lines);
  }
}

TEST(LuaBehaviourOptions, SplitAtEveryAtSign) {
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  auto o = SceneObject::Create("dd");
  auto* dd = o->AddComponent<engine::ui::Dropdown>();
  struct Case {
    const char* text;
    Lines options;
  } cases[] = {
      {"a@@b", {"a", "", "b"}},
      {"one", {"one"}},
      {"@", {"", ""}},
      {"x@", {"x", ""}},
  };
  // One drop-down serves all cases, so each call must replace the old options and not append to
  // them. The number of options is the number of @ signs plus one, with empty parts kept: "a@@b"
  // gives three.
  for (const auto& c : cases) {
    LuaBehaviour::SetDropDownOption(dd, c.text);
    Lines got;
    for (const auto& opt : dd->options) got.push_back(opt.text);
    EXPECT_EQ(got, c.options) << c.text;
  }
  LuaBehaviour::SetDropDownOption(dd, "");  // empty text: options stay
  // The two options left by the last case, "x@", are still there.
  EXPECT_EQ(dd->options.size(), 2u);
  LuaBehaviour::SetDropDownOption(nullptr, "a@b");
  engine::Runtime::Reset();
}

TEST_F(LuaBehaviourTest, ListenersNoticeAClosedVm) {
  int hits = 0;
  // The counter lives in C++ so that it can still be read after the VM is closed.
  engine::lua::Function(L, "Hit", [&hits] { ++hits; });
  Run("function OnHit() Hit() end");
  auto panel = SceneObject::Create("UIBag");
  auto* b = panel->AddComponent<LuaBehaviour>();
  auto btnObj = SceneObject::Create("Btn");
  auto* button = btnObj->AddComponent<engine::ui::Button>();
  b->AddClick(btnObj.Get(), Fn("OnHit"));
  button->Press();
  EXPECT_EQ(hits, 1);
  lua->lua->Close();
  // The button keeps its listener when the VM goes, so the next press runs into a handle whose VM
  // no longer exists. It must do nothing, and hits stays at 1.
  lua->lua.reset();
  EXPECT_NO_THROW(button->Press());
  EXPECT_EQ(hits, 1);
  // Destroying the panel after the VM is gone is harmless too.
  engine::DestroyImmediate(panel.Get());
}

TEST_F(LuaBehaviourTest, RemoveAndClearReleaseKeptHandles) {
  auto panel = SceneObject::Create("UIBag");
  auto* b = panel->AddComponent<LuaBehaviour>();
  auto btnObj = SceneObject::Create("Btn");
  // The map is filled by hand to test removal alone. Its key is the object's name, which is how
  // RemoveClick finds the entry for btnObj and leaves "Other" in place.
  b->buttons["Btn"] = Fn("OnBtn");
  b->buttons["Other"] = Fn("OnBtn");
  b->RemoveClick(btnObj.Get());
  EXPECT_EQ(b->buttons.count("Btn"), 0u);
  EXPECT_EQ(b->buttons.size(), 1u);
  b->ClearClick();
  EXPECT_TRUE(b->buttons.empty());
}

TEST_F(LuaBehaviourTest, ScriptsReachTheBehaviour) {
  auto panel = SceneObject::Create("UIBag");
  panel->AddComponent<LuaBehaviour>();
  // The button is a child of the panel because the script reaches it through the panel's
  // transform.
  auto btnObj = SceneObject::Create("Btn", panel);
  auto* button = btnObj->AddComponent<engine::ui::Button>();
  Trace().clear();
  Run(R"(
    local panel = GameObject.Find("UIBag")
    local behaviour = panel:GetComponent("LuaBehaviour")
    local btn = panel.transform:Find("Btn").gameObject
    behaviour:AddClick(btn, function(go) TraceLine("script click " .. go.name) end)
    behaviour:OnInit()
    local dd = GameObject.New("Servers"):AddComponent("Dropdown")
    VelGame.LuaBehaviour.SetDropDownOption(dd, "a@@b")
    TraceLine(dd.optionCount .. ":" .. dd:GetOptionText(0) .. "|" .. dd:GetOptionText(1) .. "|" .. dd:GetOptionText(2))
  )");
  // The script's function was a local value of a chunk that has finished. The press still reaches
  // it, so the listener's handle must keep it alive.
  button->Press();
  EXPECT_EQ(Trace(), (Lines{"OnInit UIBag", "3:a||b", "script click Btn"}));
}

// LuaBehaviour is a View: the View members reach it from scripts, and a View is a Component.
TEST_F(LuaBehaviourTest, ViewMembersReachTheBehaviour) {
  auto panel = SceneObject::Create("UIBag");
  panel->AddComponent<LuaBehaviour>();
  Trace().clear();
  Run(R"(
    local behaviour = GameObject.Find("UIBag"):GetComponent("LuaBehaviour")
    assert(type(View) == "table" and type(View.InitComponent) == "function")
    behaviour:InitComponent()
    behaviour:OnMessage(nil)
    TraceLine(behaviour.gameObject.name)
    local ok, why = pcall(View.InitComponent, GameObject.New("plain").transform)
    TraceLine(tostring(ok))
  )");
  // InitComponent and OnMessage(nil) are accepted and trace nothing. Calling the View function on
  // a Transform must fail, so pcall gives false: the binding checks the type of the object it is
  // given.
  EXPECT_EQ(Trace(), (Lines{"UIBag", "false"}));
}

}  // namespace
