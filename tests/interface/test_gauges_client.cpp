// The text bubble, scroll lists and timed gauges on the real client's start-up: a panel template
// carrying them instantiates through the registrations the wiring makes, the scripts of the real
// script manager reach and drive them, the countdown's string-table layouts come from the demo's
// string table through the real data manager, and the off-screen arrow follows the real scene
// manager's scene type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../content/resource_fixtures.h"
#include "content/DataManager.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/render/Camera.h"
#include "support/ClientFixture.h"
#include "world/MySceneManager.h"

namespace {

using test_support::Trace;
using Lines = std::vector<std::string>;

// Tests text, scroll and timer widgets by letting Lua drive them and reading the outcome back as
// trace lines, Lua globals or object state. DemoFile reads a file below CLIENT_SOURCE_DIR, or
// below the working folder when that is unset, and returns empty text if it can't be opened. SetUp
// packs the language file it returns, has the data manager load it, then builds kPanel, which the
// tests reach as panel and the scripts as Panel. The scene type is class-wide state, so TearDown
// resets it.
std::string DemoFile(const std::string& relative) {
  const char* src = std::getenv("CLIENT_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(src ? src : ".") / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ids link the parts, and two are shared: Fill (2) serves both imgTT and imageCur, and Time (3)
// serves the countdown and the cooldown. A test that ran both timers at once would have them use
// the same label.
constexpr const char* kPanel = R"({"name": "Widgets", "rectTransform": {"sizeDelta": [400, 600]},
  "components": [
    {"type": "Item_TimeTick", "fields": {"imgTT": 2, "textTT": 3}},
    {"type": "ItemBossHpProcess", "fields": {"imageCur": 2, "MoveTime": 50}},
    {"type": "CloseUIAutoItem", "fields": {"CloseTime": 0}}],
  "children": [
    {"name": "Fill", "id": 2, "rectTransform": {}, "components": [{"type": "Image"}]},
    {"name": "Time", "id": 3, "rectTransform": {}, "components": [{"type": "Text"}]},
    {"name": "Cooldown", "rectTransform": {}, "components": [{"type": "Item_CDInfo", "fields": {"textCD": 3}}]},
    {"name": "Bubble", "id": 4, "rectTransform": {},
     "components": [{"type": "ImageFitterText", "fields": {"rt": 4, "textMesh": 5, "FixWidth": 10, "FixHeight": 4}}],
     "children": [{"name": "Label", "rectTransform": {}, "components": [{"type": "Text", "id": 5, "fields": {"fontSize": 20}}]}]},
    {"name": "List", "rectTransform": {"sizeDelta": [400, 600]}, "components": [
       {"type": "MyScroll", "fields": {"content": 6, "horizontal": false, "movementType": 0}},
       {"type": "MyScrollPosContant", "fields": {"GoCenter": true, "UsePos": false, "CenterPos": -200}}],
     "children": [{"name": "Content", "id": 6, "rectTransform": {"sizeDelta": [400, 600]}, "children": [
       {"name": "A", "rectTransform": {"anchoredPosition": [0, 0]}},
       {"name": "B", "rectTransform": {"anchoredPosition": [0, -150]}}]}]},
    {"name": "Pos", "rectTransform": {}, "components": [{"type": "ItemPosForLocal", "fields": {"strArea": ["cn"], "PosInfo": [[3, 4]]}}]},
    {"name": "Sign", "rectTransform": {}, "components": [{"type": "UISpeicalMShow"}],
     "children": [{"name": "ObjSign", "rectTransform": {"sizeDelta": [40, 40]}}]}]})";

class GaugesClientTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_NE(StartClient(), nullptr);
    // The demo's game string table, loaded the way the game start loads it.
    resfix::WritePackage(VelHelper::Platform::AssetStreamingPath(), "da.language.kpak",
                         {{"language", "data", DemoFile("demo/packages/da.language/data/language.json")}});
    // Needs the package written just above; the countdown test reads the strings this loads.
    VelGame::Manager::DataMgr()->LoadLanguage();
    auto tpl = engine::Template::Parse(kPanel, "Widgets");
    ASSERT_NE(tpl, nullptr);
    panel = tpl->Instantiate();
    lua->SetGlobal("Panel", panel.Get());
  }
  void TearDown() override {
    // Without this, the SCENE_MAP set by the arrow test would carry over to a later test in the
    // same process.
    VelGame::MySceneManager::ResetClassState();
    ClientTest::TearDown();
  }
  template <class R>
  R Get(const char* name) {
    return lua->GetGlobal<R>(name);
  }
  engine::Ref<engine::SceneObject> panel;
};

TEST_F(GaugesClientTest, CountdownLayoutsComeFromTheDemoStringTable) {
  // Filled with 1, 1, 1 and 1, this layout gives 1d 01:01:01, the DHMS result expected below.
  EXPECT_EQ(VelGame::Manager::DataMgr()->GetString(545126), "{0}d {1:00}:{2:00}:{3:00}");
  // 90061 seconds is 86400 + 3600 + 60 + 1, one of each unit. A layout shows its own units and
  // drops the rest: HMS gives 01:01:01, not 25:01:01, and S gives 1s. The last entry repeats DHMS
  // with the Simple type, which loses the d.
  Run(R"(
    local tick = Panel:GetComponent("Item_TimeTick")
    local time = Panel.transform:Find("Time").gameObject:GetComponent("Text")
    local Full, L = Item_TimeTick.TimeShowType.Full, Item_TimeTick.TimeShowFormat
    local shown = {}
    for _, layout in ipairs({L.HMS, L.HM, L.MS, L.S, L.DHMS, L.DHM, L.DH}) do
      tick:SetTotalTime(90061, 0, Full, layout)
      shown[#shown + 1] = time.text
    end
    tick:SetTotalTime(90061, 0, Item_TimeTick.TimeShowType.Simple, L.DHMS)
    shown[#shown + 1] = time.text
    Shown = table.concat(shown, "|")
  )");
  EXPECT_EQ(Get<std::string>("Shown"), "01:01:01|1h 01m|1m 01s|1s|1d 01:01:01|1d 1h 1m|1d 1h|1 01:01:01");
}

TEST_F(GaugesClientTest, ScriptsDriveTheWidgetsOfATemplate) {
  // The gauge starts at 2.2 bars with 0.2 of one filled and falls to 1.9, so it passes the end of
  // one bar and reports "bars 1", the whole part of 1.9. The bubble comes to 50 by 24, which is 40
  // by 20 of text plus FixWidth 10 and FixHeight 4.
  Run(R"(
    local p = Panel.transform
    -- cooldown and notice
    local cd = p:Find("Cooldown").gameObject:GetComponent("Item_CDInfo")
    cd:InitItem(nil, nil, function() TraceLine("cooldown over") end)
    cd:SetCD(1.5, 3)
    local notice = Panel:GetComponent("CloseUIAutoItem")
    -- boss gauge
    local hp = Panel:GetComponent("ItemBossHpProcess")
    hp:InitLuaFunction(function(n) TraceLine("bars " .. n) end, function() TraceLine("bar empty") end)
    hp:InitHpValue(2.2)
    hp.imageCur.fillAmount = 0.2
    hp:SetChanged(1.9, 0.3, 0)
    -- bubble and carousel
    local bubble = p:Find("Bubble").gameObject:GetComponent("ImageFitterText")
    bubble:SetText("abcd", function() TraceLine("bubble " .. bubble.rt.sizeDelta.x .. "x" .. bubble.rt.sizeDelta.y) end)
    local list = p:Find("List").gameObject:GetComponent("MyScrollPosContant")
    list:Init(function(item) TraceLine("centred " .. item.name) end, nil)
    -- the nested list is a scroll view to the scripts
    local scroll = p:Find("List").gameObject:GetComponent("ScrollRect")
    Vertical = scroll.vertical and not scroll.horizontal
  )");
  EXPECT_TRUE(Get<bool>("Vertical"));
  // Both lines come from the Run call itself; the gauge and the cooldown need frames to pass
  // before they report.
  EXPECT_EQ(Trace(), (Lines{"bubble 50x24", "centred B"}));
  Frames(100);
  EXPECT_EQ(Trace(), (Lines{"bubble 50x24", "centred B", "bars 1", "bar empty", "cooldown over"}));
  auto* content = dynamic_cast<engine::ui::RectTransform*>(panel->transform()->Find("List/Content"));
  // B lies at -150 and the centre is at -200, so the content shifts by -50. A, at 0, would need a
  // shift of -200, so B is the nearer one and gets centred.
  EXPECT_EQ(content->anchoredPosition(), engine::Vector2(0, -50));
  // The language position took the client's language ("cn" until the scripts choose).
  EXPECT_EQ(dynamic_cast<engine::ui::RectTransform*>(panel->transform()->Find("Pos"))->anchoredPosition(),
            engine::Vector2(3, 4));
  Run(R"(
    Panel:GetComponent("CloseUIAutoItem"):CloseUIByTime(0, function(item, info) TraceLine("closed " .. info) end, "notice")
  )");
  // A time of 0 closes the panel within one frame, and the last argument comes back to the
  // callback as info.
  Frames(1);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_EQ(Trace().back(), "closed notice");
}

TEST_F(GaugesClientTest, OffScreenArrowFollowsTheRealSceneType) {
  auto cam = engine::SceneObject::Create("Camera");
  cam->tag = "MainCamera";
  cam->AddComponent<engine::render::Camera>();
  auto player = engine::SceneObject::Create("Player");
  lua->SetGlobal("Player", player.Get());
  Run(R"(
    Sign = Panel.transform:Find("Sign").gameObject:GetComponent("UISpeicalMShow")
    Sign:Init(Player.transform)
    Sign:SetSpecialPos(Vector3.New(100, 0, 0))
    A = Sign.transform:Find("ObjSign").localEulerAngles.z
  )");
  // The login scene: the arrow is left as it was.
  EXPECT_EQ(Get<double>("A"), 0.0);
  // Changes what the same SetSpecialPos call does: with the target at x = 100 the arrow now turns
  // to 270 degrees, a clockwise quarter turn, where the first call left it at 0.
  VelGame::MySceneManager::SetCurClientSceneType(VelGame::ClientSceneType::SCENE_MAP);
  Run(R"(
    Sign:SetSpecialPos(Vector3.New(100, 0, 0))
    B = Sign.transform:Find("ObjSign").localEulerAngles.z
    C = Sign.bUpdatePos
  )");
  EXPECT_NEAR(Get<double>("B"), 270.0, 1e-3);
  EXPECT_TRUE(Get<bool>("C"));
}

}  // namespace
