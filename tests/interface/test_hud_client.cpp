// The floating-text HUD and the row animators on the real client's start-up: the HUD manager
// that the wiring adds reads "HUDInfo" from an installed content package, the scripts queue
// texts through it, world objects' HUD links reach it, and the row animators come from templates.
#include <gtest/gtest.h>

#include <string>

#include "../content/resource_fixtures.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "support/ClientFixture.h"
#include "ui/HUDManager.h"
#include "ui/MyHUD.h"
#include "world/BaseObject.h"

namespace {

// One HUD resource, "dmg", with a child "Entry" that carries the Text. At 0.5, the midpoint of its
// two-key curves, offset Y is 15, alpha 0.5 and scale 1, which are the values the first test
// expects from GetCurve. There is no offset X curve here, so that value comes from the default.
constexpr const char* kHudInfo = R"({"name": "HUDInfo", "children": [
  {"name": "dmg", "components": [{"type": "HUDResInfo", "fields": {"alphaCurve": [[0, 1], [1, 0]],
      "offsetYCurve": [[0, 0], [1, 30]], "scaleCurve": [[0, 1], [1, 1]]}}],
   "children": [{"name": "Entry", "rectTransform": {}, "components": [{"type": "Text"}]}]}]})";

class HudClientTest : public test_support::ClientTest {
 protected:
  void InstallContent() override {
    resfix::WritePackage(VelHelper::Platform::AssetStreamingPath(), "ob.hudinfo.kpak",
                         {{"HUDInfo", "template", kHudInfo}});
  }
  void SetUp() override {
    ClientTest::SetUp();
    // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on to use a
    // client that failed to start.
    ASSERT_NE(StartClient(), nullptr);
  }
};

TEST_F(HudClientTest, ScriptsShowFloatingTextsThroughTheRealManager) {
  // The script only stores its results in globals, and the C++ side judges them after Run returns.
  // The pcall around the bad notice keeps the raised error inside the script, so its text can be
  // examined and the remaining steps still run.
  Run(R"(
    local m = VelGame.Manager.HUDMgr
    m:Init()
    Owner = GameObject.New("owner")
    local hud = m:NewHUD(10, 3, true, Owner.transform, false, 2)
    hud.timeInterval = 0.05
    hud:SetHud("dmg", "12", "")
    hud:SetHud("dmg", "34", 1, "")
    local f4 = m:GetCurve("dmg", 0.5)
    Curve = string.format("%g %g %g %g", f4[1], f4[2], f4[3], f4[4])
    Unknown = #m:GetCurve("none", 1) == 4 and m:GetCurve("none", 1)[1] == 0
    Res = not IsNull(m:GetHudRes("dmg")) and IsNull(m:GetHudRes("none"))
    local ok, err = pcall(function() hud:SetHud("dmg", "", "{}") end)
    BadNotice = not ok and tostring(err):find("goodsGet is not a JSON object") ~= nil
    local e = VelHelper.MyHUD.Entity.New()
    local sl = VelHelper.MyHUD.ShowList.New()
    sl.str = "x"
    e:RefreshShow(sl)
    local expired, lastY = e:Update(10, true, true, 3, 1)
    EntityUpdate = tostring(expired) .. " " .. tostring(lastY)
  )");
  // Offset X keeps its default curve (0, 0) to (3, 40) with flat ends.
  EXPECT_EQ(lua->GetGlobal<std::string>("Curve"), "15 2.96296 0.5 1");
  // A name without a resource must still give a table of four numbers starting with 0, not nil,
  // whereas GetHudRes does give null for it.
  EXPECT_TRUE(lua->GetGlobal<bool>("Unknown"));
  EXPECT_TRUE(lua->GetGlobal<bool>("Res"));
  EXPECT_TRUE(lua->GetGlobal<bool>("BadNotice"));
  EXPECT_EQ(lua->GetGlobal<std::string>("EntityUpdate"), "true 3");  // aged past its (zero) lifetime

  VelGame::HUDManager* huds = VelGame::Manager::HUDMgr();
  ASSERT_NE(huds, nullptr);
  ASSERT_TRUE(huds->go);
  EXPECT_EQ(huds->go->name, "HUDInfo");
  engine::SceneObject* owner = lua->GetGlobal<engine::SceneObject*>("Owner");
  ASSERT_NE(owner, nullptr);
  auto* hud = owner->GetComponent<VelHelper::MyHUD>();
  ASSERT_NE(hud, nullptr);
  // Both texts were queued without a frame between them. These frames must outlast the 0.05
  // interval, yet end before the first text expires.
  Frames(10);
  ASSERT_EQ(hud->objs.size(), 2u);
  // The newest text sits at the front: "34" was queued second and is found at index 0.
  EXPECT_EQ(hud->objs[0].tmp->text(), "34");
  EXPECT_EQ(hud->objs[1].tmp->text(), "12");
  Frames(40);  // a second and more: both expired and pooled
  EXPECT_TRUE(hud->objs.empty());
  // Expired entries are kept for reuse under the pool root, so the two that were shown must both
  // be its children now.
  EXPECT_EQ(huds->GetHudRes("dmg")->pool_root->childCount(), 2);
}

TEST_F(HudClientTest, WorldObjectsReachTheirHudsThroughTheWiring) {
  VelGame::Manager::HUDMgr()->Init();
  auto obj = engine::SceneObject::Create("role");
  auto* role = obj->AddComponent<VelGame::BaseObject>();
  auto head = engine::SceneObject::Create("head", obj);
  role->NewHUD("dmg", 10, 3, true, head->transform(), false, 2);
  auto* hud = head->GetComponent<VelHelper::MyHUD>();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->MaxShowCount, 3);
  role->SetHud("dmg", "dmg", "99", 0, 0.0f);
  // No frame has run since SetHud, so the text is still waiting in the queue.
  EXPECT_EQ(hud->show_list.size(), 1u);
  role->HideHud("dmg");
  EXPECT_FALSE(head->activeSelf());
  // The expected z is -2 * tan(30°) = -1.1547. With a local height of 2, that cancels the depth
  // which the parent's 30 degree tilt would add.
  obj->transform()->SetLocalEulerAngles(engine::Vector3(30, 0, 0));
  role->SetHUDPosY("dmg", 2.0f);
  EXPECT_NEAR(head->transform()->localPosition().z, -1.1547f, 1e-3);
}

TEST_F(HudClientTest, RowAnimatorsServeTheScripts) {
  auto row = engine::SceneObject::Create("row");
  engine::ui::EnsureRectTransform(row.Get());
  lua->SetGlobal("Row", row.Get());
  // With a show count of 1, the single row added fills the animator, so bNext reads false.
  // BackPools must turn it true again, and the item handed out next is named "1".
  Run(R"(
    local panel = GameObject.New("rows")
    local c = panel:AddComponent("MyHudForItem3")
    Row:AddComponent("CanvasGroup")
    c.objItem = Row
    c.tranPool = panel.transform
    c.tranShowItem = panel.transform
    c:Init(function() end, 0)
    c:SetShowCount(1)
    c:AddToShow(c:GetMyHUDItem())
    Before = tostring(c.bNext)
    c:BackPools()
    After = tostring(c.bNext) .. " " .. c:GetMyHUDItem().gameObject.name
  )");
  EXPECT_EQ(lua->GetGlobal<std::string>("Before"), "false");
  EXPECT_EQ(lua->GetGlobal<std::string>("After"), "true 1");
}

}  // namespace
