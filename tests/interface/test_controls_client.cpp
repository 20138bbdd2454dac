// The controls, the debug command panel and the spotlight masks on the real client's start-up:
// a panel template carrying all of them instantiates through the registrations the wiring
// makes, their template fields arrive, the real script manager's scripts reach and drive them,
// and a click sound reaches the real sound manager through its hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/render/Camera.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "support/ClientFixture.h"
#include "ui/Controls.h"
#include "ui/Masks.h"
#include "ui/UISendGMCMD.h"
#include "world/SoundManager.h"

namespace {

using test_support::Trace;
using Lines = std::vector<std::string>;

// Holds one UI panel with a range of controls, and tests that drive it from C++ and Lua. SetUp
// starts the client, defines the Lua tables the controls call, then instantiates kPanel and
// publishes it as Panel. Those tables add lines through TraceLine; tests compare the whole Trace,
// whose first line is the popup registration made while the panel was built. In the template, a
// number in a reference field names the id of an object or component: textTag 3 is the Text on
// Label, _targetTrans 5 is Model, and onClick target 10 is the UIEvent on the root.
constexpr const char* kPanel = R"({"name": "Controls", "rectTransform": {"sizeDelta": [400, 600]},
  "components": [
    {"type": "UIMyButtom", "fields": {"DurationTime": 0.25}},
    {"type": "UICloseLittleUI", "fields": {"LuaFunction": "ClosePopup"}},
    {"type": "UIEvent", "id": 10, "fields": {"LuaModule": "Shop", "LuaFunction": "Buy"}},
    {"type": "RepeatPressEventTrigger", "fields": {"delay": 0.5, "interval": 0.2}},
    {"type": "ButtonChangAn", "fields": {"Ping": 2}},
    {"type": "UISendGMCMD", "fields": {"updateInterval": 1}}],
  "children": [
    {"name": "ObjBtn", "rectTransform": {}, "children": [
      {"name": "Icon_red", "rectTransform": {}}, {"name": "ObjLock", "rectTransform": {}}]},
    {"name": "Tab", "rectTransform": {}, "components": [
      {"type": "Toggle"}, {"type": "UI_Button_Tag", "fields": {"textTag": 3, "objRed": 4, "TagIconType": 0}}],
     "children": [
      {"name": "Label", "rectTransform": {}, "components": [{"type": "Text", "id": 3}]},
      {"name": "Red", "id": 4, "rectTransform": {}}]},
    {"name": "Link", "rectTransform": {"sizeDelta": [300, 30]}, "components": [
      {"type": "Text", "fields": {"text": "<link=9>Go</link>"}},
      {"type": "Lbl_LinkClick", "fields": {"CallFileName": "Chat", "CallFuncName": "OnLink"}}]},
    {"name": "Press", "rectTransform": {}, "components": [
      {"type": "UIMyButtonScale"}, {"type": "UIMyPlaySound", "fields": {"click_sound_name": "click_ok"}}]},
    {"name": "Wheel", "rectTransform": {}, "components": [
      {"type": "SkillCircleDrag", "fields": {"angleSpeed": 20, "switchLength": 5, "EnableAngleCheck": true}}]},
    {"name": "Preview", "rectTransform": {}, "components": [{"type": "DragRotate", "fields": {"_targetTrans": 5}}]},
    {"name": "Model", "id": 5},
    {"name": "Mask", "rectTransform": {"sizeDelta": [1334, 750]}, "components": [
      {"type": "MaskImage", "fields": {"useRaycastMask": false, "color": [0, 0, 0, 0.5]}}]},
    {"name": "Rect", "rectTransform": {}, "components": [
      {"type": "Image"}, {"type": "MaskImage_2", "fields": {"BorderOffset": [4, 6]}}]},
    {"name": "Circle", "rectTransform": {}, "components": [{"type": "Image"}, {"type": "MaskImage_3"}]},
    {"name": "Buy", "rectTransform": {}, "components": [
      {"type": "Button", "fields": {"onClick": [{"target": 10, "method": "OnClick", "argument": 5}]}}]},
    {"name": "UIShop", "rectTransform": {}, "components": [
      {"type": "LuaBehaviour", "id": 11},
      {"type": "RepeatPressEventTrigger", "fields": {"delay": 0.1, "onLongPress": [{"target": 11, "method": "OnClick"}]}}]},
    {"name": "Area", "rectTransform": {}, "components": [
      {"type": "PolygonCollider2D", "fields": {"points": [[0, 0], [10, 0], [0, 10]]}},
      {"type": "MyImageMeshModify"}]}]})";

// Each test starts with the client running and a newly built panel, so its trace already holds one
// line.
class ControlsClientTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use panel
    // without checking it.
    ASSERT_NE(StartClient(), nullptr);
    // These tables must exist before Instantiate, since UICloseLittleUI calls AddLittleUIClose
    // while the panel is being built. UISendGMCMD.Send and RemoveLittleUIClose also trace, so a
    // call to either would show up in the comparisons.
    Run(R"(
      UIController = {
        AddLittleUIClose = function(o, f) TraceLine("popup " .. o.name .. " " .. f) end,
        RemoveLittleUIClose = function(o) TraceLine("popup gone " .. o.name) end,
      }
      UISendGMCMD = { Send = function(line) TraceLine("gm " .. line) end }
      Shop = { Buy = function(o) TraceLine("buy " .. o.name) end }
      UIShop = { OnClick = function() TraceLine("shop held") end }
    )");
    auto tpl = engine::Template::Parse(kPanel, "Controls");
    ASSERT_NE(tpl, nullptr);
    panel = tpl->Instantiate();
    lua->SetGlobal("Panel", panel.Get());
  }
  engine::Ref<engine::SceneObject> panel;
};

TEST_F(ControlsClientTest, ATemplateWithEveryControlInstantiatesWithItsFields) {
  EXPECT_EQ(Trace(), Lines{"popup Controls ClosePopup"});
  EXPECT_EQ(panel->GetComponent<VelGame::UIMyButtom>()->DurationTime, 0.25f);
  EXPECT_EQ(panel->GetComponent<RepeatPressEventTrigger>()->delay, 0.5f);
  EXPECT_EQ(panel->GetComponent<ButtonChangAn>()->Ping, 2.0f);
  EXPECT_EQ(panel->GetComponent<VelGame::UISendGMCMD>()->updateInterval, 1.0f);
  engine::Transform* t = panel->transform();
  auto* tab = t->Find("Tab")->gameObject()->GetComponent<VelGame::UI_Button_Tag>();
  // Reference fields arrive resolved: 3 has become the Text component on Label and 4 the Red
  // object, though the JSON declares both ids after the component that refers to them.
  EXPECT_EQ(tab->textTag->gameObject()->name, "Label");
  EXPECT_EQ(tab->objRed->name, "Red");
  // The id 5 sits on the Model object, yet the field holds that object's transform, as the pointer
  // comparison shows.
  EXPECT_EQ(t->Find("Preview")->gameObject()->GetComponent<DragRotate>()->_targetTrans.Get(), t->Find("Model"));
  EXPECT_EQ(t->Find("Wheel")->gameObject()->GetComponent<VelHelper::SkillCircleDrag>()->switchLength, 5.0f);
  auto* mask = t->Find("Mask")->gameObject()->GetComponent<VelHelper::MaskImage>();
  EXPECT_FALSE(mask->useRaycastMask);
  EXPECT_EQ(mask->color.a, 0.5f);
  EXPECT_TRUE(mask->maskMaterial());
  EXPECT_EQ(t->Find("Rect")->gameObject()->GetComponent<VelHelper::MaskImage_2>()->BorderOffset, engine::Vector2(4, 6));
  EXPECT_NE(t->Find("Circle")->gameObject()->GetComponent<VelHelper::MaskImage_3>(), nullptr);
  EXPECT_NE(t->Find("Area")->gameObject()->GetComponent<MyImageMeshModify>(), nullptr);
}

TEST_F(ControlsClientTest, ScriptsReachAndDriveThem) {
  // No frame passes while this runs, so PlayMov has not moved the panel yet and IsSamePosition
  // still holds for its start point. The wheel line mixes sources: 20 comes from the template and
  // 30 from the script. Init on the link stores a callback that isn't fired here, hence no line
  // with a link id. The mask check uses x = -5000, far outside its 1334 by 750 rect, to show that
  // it catches there too once useRaycastMask is on. Changing LuaFunction at the end adds no second
  // popup line.
  Run(R"(
    local t = Panel.transform
    local btn = Panel:GetComponent("UIMyButtom")
    btn:PlayMov(0, 0.1, Vector3.New(0, 0, 0), Vector3.New(5, 0, 0))
    btn:SetRed(false)
    TraceLine("shown " .. tostring(btn:GetButtonIsShow()) .. " " .. tostring(btn:IsSamePosition(Vector3.New(0, 0, 0))))

    local tab = t:Find("Tab").gameObject:GetComponent("UI_Button_Tag")
    tab:SetTagText("Bag")
    tab:SetRedShow(true)
    tab:IsOn(true)
    TraceLine("tab " .. tab.textTag.text .. " " .. tostring(tab:IsRed()) .. " " .. tab.obj.name)

    local wheel = t:Find("Wheel").gameObject:GetComponent("SkillCircleDrag")
    wheel.safeAngle = 30
    wheel:InitSkillCircle()
    TraceLine("wheel " .. wheel.angleSpeed .. " " .. wheel.safeAngle)

    local rot = t:Find("Preview").gameObject:GetComponent("DragRotate")
    rot:SetTargetTransform(t:Find("Model"), function() TraceLine("model tapped") end)
    rot:OnPointerClick(PointerEventData.New())

    local link = t:Find("Link").gameObject:GetComponent("Lbl_LinkClick")
    link:Init(function(id) TraceLine("link " .. id) end)
    TraceLine("link names " .. link.CallFileName .. "." .. link.CallFuncName)

    local mask = t:Find("Mask").gameObject:GetComponent("MaskImage")
    mask.useRaycastMask = true
    mask:ShowMask(Color.New(0, 0, 0, 0.6), 2, t:Find("Rect"))
    TraceLine("mask catches " .. tostring(mask:IsRaycastLocationValid(Vector2.New(-5000, 0), nil)))
    mask:ClearMask()
    mask:ShowMaskToWorldTarget(Color.New(0, 0, 0, 0.6), 0, t:Find("Model"), Vector2.New(50, 50))
    TraceLine("mask kind " .. VelHelper.MaskImage.MaskType.Sprite)

    t:Find("Rect").gameObject:GetComponent("MaskImage_2"):FocusOn(t:Find("Tab"))
    t:Find("Circle").gameObject:GetComponent("MaskImage_3"):FocusOn(t:Find("Tab"), 40)

    local gm = Panel:GetComponent("UISendGMCMD")
    gm.bShowCMD = true
    gm.bShowFPS = true
    TraceLine("gm " .. tostring(gm.bShowCMD) .. " " .. tostring(gm.bShowFPS))
    Panel:GetComponent("UICloseLittleUI").LuaFunction = "Other"
  )");
  // Ten frames let the PlayMov movement end at its target, which the position check below relies
  // on.
  Frames(10);
  EXPECT_EQ(Trace(), (Lines{"popup Controls ClosePopup", "shown true true", "tab Bag true Tab", "wheel 20 30",
                            "model tapped", "link names Chat.OnLink", "mask catches true", "mask kind 1", "gm true true"}));
  EXPECT_TRUE(engine::Vector3::Approximately(panel->transform()->localPosition(), engine::Vector3(5, 0, 0)));
}

TEST_F(ControlsClientTest, ClicksAndLongPressesWiredOnTheTemplateReachTheScripts) {
  engine::Transform* t = panel->transform();
  // The click goes from the Button to OnClick on the UIEvent with id 10, which calls Shop.Buy. The
  // argument 5 is resolved to the Model object, not passed as a number, hence "buy Model" in the
  // trace.
  t->Find("Buy")->gameObject()->GetComponent<engine::ui::Button>()->Press();
  engine::ui::PointerEventData d;
  auto* hold = t->Find("UIShop")->gameObject();
  engine::ui::ExecuteEvents::Execute(hold, d, engine::ui::EventKind::PointerDown);
  // Holds the press until the third trace line appears, and gives up after 200 frames so that a
  // hold which doesn't fire fails the comparison below instead of hanging. Trace returns the lines
  // so far without clearing them, which is why it can be polled.
  for (int i = 0; i < 200 && Trace().size() < 3; ++i) Frames(1);
  // Released before the comparison, which expects a single "shop held" line.
  engine::ui::ExecuteEvents::Execute(hold, d, engine::ui::EventKind::PointerUp);
  EXPECT_EQ(Trace(), (Lines{"popup Controls ClosePopup", "buy Model", "shop held"}));
}

TEST_F(ControlsClientTest, AClickSoundReachesTheRealSoundManager) {
  auto cam = engine::SceneObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->AddComponent<engine::render::Camera>();
  VelGame::Manager::SoundMgr()->InitRoot();  // as entering the login scene does
  // The capture is in place before the click so that it can record the message, which is the sign
  // that the name click_ok got from the template to the sound manager.
  engine::LogCapture log;
  auto* press = panel->transform()->Find("Press")->gameObject();
  engine::ui::PointerEventData d;
  engine::ui::ExecuteEvents::Execute(press, d, engine::ui::EventKind::PointerClick);
  // The demo-less client has no clip of that name: the sound manager says so.
  EXPECT_TRUE(log.Contains("not found this click sound by name click_ok"));
}

TEST_F(ControlsClientTest, TheCommandPanelIsInertInThisBuild) {
  // The build setting is off by default: the panel never draws or sends.
  EXPECT_FALSE(VelGame::UISendGMCMD::developmentBuild);
  // Turns the panel on and then sends a command. If Send got through, the Lua table from SetUp
  // would trace "gm level 99"; the final check expects the popup line and nothing more.
  Run(R"(Panel:GetComponent("UISendGMCMD").bShowCMD = true)");
  VelGame::UISendGMCMD::cmdstr = "level 99";
  panel->GetComponent<VelGame::UISendGMCMD>()->Send();
  Frames(2);
  EXPECT_EQ(Trace(), Lines{"popup Controls ClosePopup"});
}

}  // namespace
