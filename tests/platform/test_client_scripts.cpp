// Names the scripts use on the real client (whole-client fixture, the real start-up through the
// client's first scene and the real script VM): the hot-update manager takes a check panel as
// its view and records a MyAsset; the panel manager's camera, catcher and preview slots are
// writable.
#include <gtest/gtest.h>

#include "content/UpdateManager.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "support/ClientFixture.h"
#include "ui/UICheckData.h"
#include "ui/UIManager.h"

namespace {

class ClientScriptsTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    startScene = true;
  }
};

TEST_F(ClientScriptsTest, UpdateManagerTakesACheckPanelAndRecordsAMyAsset) {
  ASSERT_NE(StartClient(), nullptr);
  Hollin::UpdateManager* update = Hollin::UpdateManager::Instance();
  ASSERT_NE(update, nullptr);
  // A real panel that implements the view (bound to the scripts as a component).
  auto panelObj = engine::SceneObject::Create("UIExtendResDownLoad");
  auto* panel = panelObj->AddComponent<VelGame::UIExtendResDownLoad>();
  engine::lua::Push(L, panel);
  lua_setglobal(L, "Panel");
  Run(R"(
    local um = Hollin.UpdateManager.Instance
    assert(um.InitSucceed == true, "the singleton woke")
    um:SetUIContoller(Panel, true)
    local ok, why = pcall(function() um:SetUIContoller(GameObject.New("plain").transform, false) end)
    assert(not ok and tostring(why):find("IUIView", 1, true), tostring(why))
    local a = VelBase.MyAsset.New(7, "da.extra.kpak", 12)
    a.MD5Code = "0123"
    a.Flag = 1
    assert(a.Path == "7/da.extra.kpak" and a.FileBytes == 12 and a.Version == 7, a.Path)
    assert(VelBase.MyAsset.New().Name == "" and VelBase.MyAsset.New(3, "x").Version == 3)
    um:SaveAssetInfo(a)
    um.InitSucceed = false
  )");
  EXPECT_EQ(update->CurrentView(), static_cast<Hollin::IUIView*>(panel));
  EXPECT_FALSE(update->InitSucceed);
  ASSERT_TRUE(update->LocalList().has_value());
  EXPECT_EQ(update->LocalList()->GetVersionByName("da.extra.kpak"), 7);
  EXPECT_EQ(update->PersistenNames().count("da.extra.kpak"), 1u);
  Run("Hollin.UpdateManager.Instance:SetUIContoller(nil, false)");
  EXPECT_EQ(update->CurrentView(), nullptr);
}

TEST_F(ClientScriptsTest, PanelManagerSlotsAreWritable) {
  ASSERT_NE(StartClient(), nullptr);
  auto* ui = VelGame::Manager::UIMgr<VelGame::UIManager>();
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(ui->uiCamera) << "the interface camera of the first scene";
  Run(R"(
    local m = VelGame.Manager.UIMgr
    local cam = m.uiCamera
    assert(cam.gameObject.name == "UICamera")
    local other = GameObject.New("Catcher"):AddComponent("Image")
    m.uiOther = other
    m.myRender = other
    assert(m.uiOther.gameObject.name == "Catcher" and m.myRender.gameObject.name == "Catcher")
    assert(not pcall(function() m.uiCamera = other end), "the camera slot takes a camera")
    m.uiCamera = nil
    assert(m.uiCamera == nil)
    m.uiCamera = cam
    m.myRender = nil
  )");
  ASSERT_TRUE(ui->uiCamera);
  EXPECT_EQ(ui->uiCamera->gameObject()->name, "UICamera");
  ASSERT_TRUE(ui->uiOther);
  EXPECT_EQ(ui->uiOther->gameObject()->name, "Catcher");
  EXPECT_FALSE(ui->myRender);
}

}  // namespace
