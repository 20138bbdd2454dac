// The model preview on the real client's start-up: the panel manager instantiates the demo rig
// "MyRender" from an installed package and keeps its MyRender; the scripts show a model through
// it and the helpers' preview hooks (installed by the interface library) release it.
#include <gtest/gtest.h>

#include <string>

#include "../content/resource_fixtures.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "engine/LayerMask.h"
#include "engine/SceneObject.h"
#include "engine/render/Texture.h"
#include "support/ClientFixture.h"
#include "support/DemoFile.h"
#include "ui/MyRender.h"
#include "ui/UIManager.h"

namespace {

using test_support::DemoFile;

class PreviewClientTest : public test_support::ClientTest {
 protected:
  void InstallContent() override {
    resfix::WritePackage(VelHelper::Platform::AssetStreamingPath(), "ob.myrender.kpak",
                         {{"MyRender", "template", DemoFile("demo/packages/ob.myrender/templates/MyRender.json")}});
  }
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_NE(StartClient(), nullptr);
  }
};

TEST_F(PreviewClientTest, ScriptsPreviewAModelThroughThePanelManagersRig) {
  Run(R"(
    local ui = VelGame.Manager.UIMgr
    if ui.myRender == nil then ui:Init() end
    Image = GameObject.New("Preview"):AddComponent("RawImage")
    Model = GameObject.New("Model")
    local r = ui.myRender
    r:SetTexture(Image, Model, 64, 48)
    r:SetPos(Vector3.New(0, 1, 0))
    r:SetScale(Vector3.New(2, 2, 2))
    r:SetRot(Quaternion.Euler(0, 90, 0))
  )");
  auto* ui = VelGame::Manager::UIMgr<VelGame::UIManager>();
  ASSERT_NE(ui, nullptr);
  auto* render = dynamic_cast<VelHelper::MyRender*>(ui->myRender.Get());
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->gameObject()->name, "MCamera");
  engine::SceneObject* model = lua->GetGlobal<engine::SceneObject*>("Model");
  ASSERT_NE(model, nullptr);
  engine::Ref<engine::SceneObject> modelRef(model);
  EXPECT_EQ(render->target.Get(), model->transform());
  EXPECT_EQ(model->transform()->parent()->gameObject()->name, "Pos");
  EXPECT_EQ(model->layer, engine::LayerMask::NameToLayer("UI"));
  EXPECT_EQ(model->transform()->localScale(), engine::Vector3(2, 2, 2));
  ASSERT_TRUE(render->rt);
  EXPECT_EQ(render->rt->width, 64);
  Frames(1);
  EXPECT_TRUE(render->rt->hasPixels());  // the frame picture painted the rig's camera

  // The helper's model preview with model id 0 releases through the installed hook.
  Run(R"(VelHelper.Helper.SetMyModelShowByID(Image, nil, 0, 0, Vector3.New(0, 0, 0), 1))");
  EXPECT_FALSE(render->target);
  EXPECT_FALSE(render->rt);
  EXPECT_FALSE(render->m_camera->enabled());
  EXPECT_EQ(engine::render::RenderTexture::temporariesInUse(), 0);
  Frames(1);
  EXPECT_FALSE(modelRef);  // named like no pool: destroyed
}

}  // namespace
